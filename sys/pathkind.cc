#include "sys/pathkind.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "core/strings.h"

PathKind KindOfPath(const char* path) {
  struct stat st;
  if (path == nullptr || *path == 0) return PathKind::kAbsent;
  if (stat(path, &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? PathKind::kAbsent : PathKind::kUnknown;
  return S_ISREG(st.st_mode) ? PathKind::kRegular : PathKind::kOther;
}

bool IsSymbolicLink(const char* path) {
  struct stat st;
  return path != nullptr && lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

char* ResolveLinks(const char* path) {
  if (path == nullptr) return nullptr;
  char* full = realpath(path, nullptr);
  if (full == nullptr) return nullptr;
  char* owned = DupStr(full);
  std::free(full);
  return owned;
}

long ReadFileStart(const char* path, char* buf, unsigned long size) {
  FILE* f = path != nullptr ? std::fopen(path, "rb") : nullptr;
  if (f == nullptr) return -1;
  size_t n = std::fread(buf, 1, size, f);
  std::fclose(f);
  return static_cast<long>(n);
}
