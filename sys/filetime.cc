#include "sys/filetime.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "core/config.h"
#include "core/diag.h"
#include "core/symbols.h"
#include "infer/paths.h"
#include "sys/dircache.h"
#include "sys/os.h"

namespace {

// Each substitution of the library's time for a member's is announced once
// per run; the flags stay clear while .SILENT hides the warning.
bool WarnedMemberStamp = false;
bool WarnedMemberTouch = false;

bool DirCacheOn() { return DirCache != nullptr && (DirCache[0] == 'y' || DirCache[0] == 'Y'); }

}  // namespace

void ResetFileTimeWarnings() {
  WarnedMemberStamp = false;
  WarnedMemberTouch = false;
}

TimeStamp GetFileStamp(const char* name, const char* library, char** symbol, int16_t refresh) {
  if (symbol != nullptr) {
    ReportFatal("Library symbol names not supported");
    return 0;
  }
  if (name == nullptr) return 0;
  if (library != nullptr) return GetMemberStamp(BaseName(const_cast<char*>(name)), library);
  if (DirCacheOn()) return CachedFileStamp(name, refresh);
  if (std::strlen(BaseName(const_cast<char*>(name))) > static_cast<uint32_t>(NameMax)) return 0;
  int64_t mtime = 0;
  bool is_dir = false;
  if (StatPath(name, &mtime, &is_dir) != 0) return 0;
  if (Augmake != nullptr && is_dir) return 0;
  return mtime;
}

int16_t TouchFile(const char* name, const char* library, char** symbol) {
  if (symbol != nullptr) {
    ReportFatal("Library symbol names not supported");
    return -1;
  }
  if (library != nullptr) return TouchMember(BaseName(const_cast<char*>(name)), library);
  if (name == nullptr) return -1;
  // Touching opens the file for writing, so a missing or read-only file (or a
  // directory) is refused rather than created or changed.
  int fd = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  int rc = futimens(fd, nullptr);
  close(fd);
  return rc == 0 ? 0 : -1;
}

TimeStamp GetTimeNow() { return static_cast<TimeStamp>(std::time(nullptr)); }

TimeStamp GetMemberStamp(const char*, const char* library) {
  if (!WarnedMemberStamp && !(GlobalAttributes & ATTR_SILENT)) {
    WarnedMemberStamp = true;
    ReportWarning("Can't extract library member timestamp;\n   \tusing library timestamp instead.");
  }
  return GetFileStamp(library, nullptr, nullptr, 1);
}

int16_t TouchMember(const char*, const char* library) {
  if (!WarnedMemberTouch && !(GlobalAttributes & ATTR_SILENT)) {
    WarnedMemberTouch = true;
    ReportWarning("Can't update library member timestamp;\n   \ttouching library instead.");
  }
  return TouchFile(library, nullptr, nullptr);
}

void LibraryHook(const char*, const char*) {}
