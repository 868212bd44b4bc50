#include "sys/dircache.h"

#include "sys/os.h"

// Until the cache is built, every look-up asks the file system.
TimeStamp CachedFileStamp(const char* name, int16_t) {
  int64_t t = 0;
  bool is_dir = false;
  if (StatPath(name, &t, &is_dir) != 0) return 0;
  return t;
}
