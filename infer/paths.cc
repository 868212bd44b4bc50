#include "infer/paths.h"

#include <string>

#include "driver/config.h"

// Stand-in JoinPath for the .INCLUDEDIRS search until path names are
// written: directory, DIRSEPSTR and file, in one shared buffer.
namespace {
std::string JoinBuffer;
}  // namespace

char* JoinPath(const char* directory, const char* file) {
  JoinBuffer = directory != nullptr ? directory : "";
  if (!JoinBuffer.empty() && file != nullptr && *file != 0)
    JoinBuffer += DirSepStr != nullptr ? DirSepStr : "/";
  if (file != nullptr) JoinBuffer += file;
  return JoinBuffer.data();
}
