#include "sys/dircache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "core/config.h"
#include "core/diag.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/symbols.h"
#include "sys/os.h"

CachedDir* DirCacheTable[200] = {};

namespace {

// The records live here for the whole run; the chains only point at them.
std::deque<CachedDir> DirPool;
std::deque<CachedFile> FilePool;

// How many commands have run; an entry read at a lower count may be stale.
uint32_t CommandsRun = 0;

// The absolute, tidied path of name: relative names are taken from PWD,
// repeated slashes and "." components go. ".." stays, because the
// directory it leads out of may be a symbolic link; the listing then
// follows the link as the system does. The cache works on the system's own
// separator only: on this system a backslash or colon is part of a name.
std::string CachePath(const char* name) {
  std::string raw;
  if (name[0] != '/' && Pwd != nullptr && Pwd[0] != 0) {
    raw = Pwd;
    raw += '/';
  }
  raw += name;
  bool absolute = raw[0] == '/';
  std::string path = absolute ? "/" : "";
  for (size_t i = 0; i < raw.size();) {
    size_t end = raw.find('/', i);
    if (end == std::string::npos) end = raw.size();
    size_t n = end - i;
    if (n != 0 && !(n == 1 && raw[i] == '.')) {
      if (!path.empty() && path.back() != '/') path += '/';
      path.append(raw, i, n);
    }
    i = end + 1;
  }
  if (path.empty()) path.assign(1, '.');
  return path;
}

CachedFile* NewEntry(CachedDir* dir, const char* name, TimeStamp time, uint16_t is_dir) {
  CachedFile& f = FilePool.emplace_back();
  f.name = DupStr(name);
  f.time = time;
  f.is_dir = is_dir;
  f.next = dir->files;
  f.generation = CommandsRun;
  dir->files = &f;
  dir->index[std::string_view(f.name)] = &f;
  return &f;
}

// Reads every entry of the directory with its status, without changing the
// current directory. A directory that cannot be opened stays empty.
void ListInto(CachedDir* dir) {
  DIR* d = opendir(dir->name);
  if (d == nullptr) return;
  int fd = dirfd(d);
  while (dirent* e = readdir(d)) {
    struct stat st;
    TimeStamp time = 0;
    uint16_t is_dir = 0;
    // An entry that vanished (or a dangling link) between the listing and its
    // status read counts as missing rather than borrowing another's time.
    if (fstatat(fd, e->d_name, &st, 0) == 0) {
      time = static_cast<TimeStamp>(st.st_mtime);
      is_dir = S_ISDIR(st.st_mode) ? CACHED_IS_DIR : 0;
    }
    NewEntry(dir, e->d_name, time, is_dir);
  }
  closedir(d);
}

CachedDir* FindDir(const char* name, uint32_t hash, int bucket) {
  for (CachedDir* d = DirCacheTable[bucket]; d != nullptr; d = d->next)
    if (d->hash == hash && std::strcmp(d->name, name) == 0) return d;
  return nullptr;
}

}  // namespace

TimeStamp CachedFileStamp(const char* name, int16_t refresh) {
  if (name == nullptr || name[0] == 0) return 0;
  std::string path = CachePath(name);
  std::string dir_name, base;
  if (size_t slash = path.rfind('/'); slash == std::string::npos) {
    dir_name = ".";
    base = path;
  } else {
    dir_name = slash == 0 ? "/" : path.substr(0, slash);
    base = path.substr(slash + 1);
  }
  if (base.empty()) base.assign(1, '.');  // the root itself

  uint32_t hash;
  int bucket = HashName(dir_name.c_str(), &hash);
  CachedDir* dir = FindDir(dir_name.c_str(), hash, bucket);
  bool created = false;
  if (dir == nullptr) {
    if (Verbosity & VERBOSE_CACHE)
      std::printf("%s:  Caching directory [%s]\n", ProgramName, dir_name.c_str());
    created = true;
    dir = &DirPool.emplace_back();
    dir->name = DupStr(dir_name.c_str());
    dir->hash = hash;
    dir->next = DirCacheTable[bucket];
    dir->generation = CommandsRun;
    DirCacheTable[bucket] = dir;
    ListInto(dir);
  }

  CachedFile* entry = nullptr;
  if (auto it = dir->index.find(base); it != dir->index.end()) entry = it->second;

  // A command run since the entry (or, for a name not listed, the directory)
  // was read may have made, changed or removed the file: a clean target's
  // recipe removes what later targets look for, a recipe may write a file
  // besides its target. Such an entry is read afresh, quietly, once.
  bool stale = !created && (entry != nullptr ? entry->generation : dir->generation) != CommandsRun;
  if ((refresh && !created) || stale) {
    if (refresh && (Verbosity & VERBOSE_CACHE))
      std::printf("%s:  Updating dir cache entry for [%s]\n", ProgramName, path.c_str());
    int64_t time = 0;
    bool is_dir = false;
    if (base.size() > static_cast<uint32_t>(NameMax) ||
        StatPath(path.c_str(), &time, &is_dir) != 0) {
      // A missing name keeps an entry, so that it is not read again until the
      // next command.
      if (entry == nullptr && stale) entry = NewEntry(dir, base.c_str(), 0, 0);
      if (entry != nullptr) entry->time = 0;
    } else {
      if (entry == nullptr) entry = NewEntry(dir, base.c_str(), 0, is_dir ? CACHED_IS_DIR : 0);
      // An entry kept for a missing name takes the kind of what appeared.
      if (stale && entry->time == 0) entry->is_dir = is_dir ? CACHED_IS_DIR : 0;
      entry->time = time;
    }
    if (entry != nullptr) entry->generation = CommandsRun;
  }

  if (entry == nullptr) return 0;
  if (Augmake != nullptr && (entry->is_dir & CACHED_IS_DIR)) return 0;
  return entry->time;
}

void NoteCommandRun() { ++CommandsRun; }

void ResetDirCache() {
  CommandsRun = 0;
  for (CachedFile& f : FilePool) FreeStr(f.name);
  for (CachedDir& d : DirPool) FreeStr(d.name);
  FilePool.clear();
  DirPool.clear();
  for (CachedDir*& head : DirCacheTable) head = nullptr;
}
