#include "sys/filetime.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "core/config.h"
#include "core/diag.h"
#include "core/strings.h"
#include "core/symbols.h"
#include "infer/paths.h"
#include "sys/archive.h"
#include "sys/dircache.h"
#include "sys/os.h"

namespace {

// A library that exists but cannot be read falls back on the library's own
// time; each such substitution is announced once per run, and the flags
// stay clear while .SILENT hides the warning. A library that is not a
// well-formed archive (or, for a symbol, any archive that cannot be read)
// has its own warning, and its members count as missing.
bool WarnedMemberStamp = false;
bool WarnedMemberTouch = false;
bool WarnedUnusable = false;

bool Quiet() { return (GlobalAttributes & ATTR_SILENT) != 0; }

void WarnUnusable(const char* library) {
  if (WarnedUnusable || Quiet()) return;
  WarnedUnusable = true;
  ReportWarning("Library [%s] cannot be read as an archive;\n   \tits members count as missing.",
                library);
}

// The time of a member as the engine sees it: the archive keeps whole
// seconds, and 0 when the archiver was asked for none, which still means
// that the member is there (older than anything).
TimeStamp MemberTime(const ArchiveMember& m) {
  return m.date > 0 ? m.date * kStampsPerSecond : 1;
}

// The member of library that defines symbol (through the archive's symbol
// table), or null when none does or the archive cannot be used. An archive
// without a symbol table is the fatal error.
const ArchiveMember* SymbolMember(const char* symbol, const char* library) {
  ArchiveStatus status;
  const ArchiveIndex* a = LoadArchive(library, &status);
  // Without the archive's table no member can stand in for the symbol.
  if (status == ArchiveStatus::kMalformed || status == ArchiveStatus::kUnreadable)
    WarnUnusable(library);
  if (a == nullptr) return nullptr;
  if (!a->has_symbols) {
    ReportFatal("Library symbol names not supported");
    return nullptr;
  }
  auto it = a->symbols.find(symbol);
  return it == a->symbols.end() ? nullptr : &a->members[it->second];
}

int16_t TouchPlainFile(const char* name) {
  // Touching opens the file for writing, so a missing or read-only file (or a
  // directory) is refused rather than created or changed.
  int fd = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  int rc = futimens(fd, nullptr);
  close(fd);
  return rc == 0 ? 0 : -1;
}

}  // namespace

bool DirCacheOn() { return DirCache != nullptr && (DirCache[0] == 'y' || DirCache[0] == 'Y'); }

void ResetFileTimeWarnings() {
  WarnedMemberStamp = false;
  WarnedMemberTouch = false;
  WarnedUnusable = false;
  ResetArchiveCache();
}

TimeStamp GetFileStamp(const char* name, const char* library, char** symbol, int16_t refresh) {
  if (symbol != nullptr) {
    if (library == nullptr) {
      ReportFatal("Library symbol names not supported");
      return 0;
    }
    const ArchiveMember* m = name != nullptr ? SymbolMember(name, library) : nullptr;
    if (m == nullptr) return 0;
    *symbol = DupStr(m->name.c_str());
    return MemberTime(*m);
  }
  if (name == nullptr) return 0;
  if (library != nullptr) return GetMemberStamp(BaseName(const_cast<char*>(name)), library);
  if (DirCacheOn()) return refresh == 0 ? QuickFileStamp(name) : CachedFileStamp(name, refresh);
  if (std::strlen(BaseName(const_cast<char*>(name))) > static_cast<uint32_t>(NameMax)) return 0;
  int64_t mtime = 0;
  bool is_dir = false;
  if (StatPath(name, &mtime, &is_dir) != 0) return 0;
  if (Augmake != nullptr && is_dir) return 0;
  return mtime;
}

int16_t TouchFile(const char* name, const char* library, char** symbol) {
  if (name == nullptr) return -1;
  if (symbol != nullptr) {
    if (library == nullptr) {
      ReportFatal("Library symbol names not supported");
      return -1;
    }
    const ArchiveMember* m = SymbolMember(name, library);
    if (m == nullptr) return -1;
    return SetArchiveMemberDate(library, m->header, StampSeconds(GetTimeNow())) == 0 ? 0 : -1;
  }
  if (library == nullptr) return TouchPlainFile(name);
  // A member's object file, where there is one, is touched as well as the
  // member: the next run finds both up to date.
  int16_t file = TouchPlainFile(name);
  int16_t member = TouchMember(BaseName(const_cast<char*>(name)), library);
  return file == 0 || member == 0 ? 0 : -1;
}

TimeStamp GetTimeNow() {
  // The clock that the file system stamps files with: a file written after
  // this call never gets an older time than it returns.
  timespec now;
#ifdef CLOCK_REALTIME_COARSE
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
#else
  clock_gettime(CLOCK_REALTIME, &now);
#endif
  return StampOfStat(now.tv_sec, now.tv_nsec);
}

TimeStamp GetMemberStamp(const char* member, const char* library) {
  ArchiveStatus status;
  const ArchiveIndex* a = LoadArchive(library, &status);
  switch (status) {
    case ArchiveStatus::kRead: {
      auto it = a->by_name.find(member);
      return it == a->by_name.end() ? 0 : MemberTime(a->members[it->second]);
    }
    case ArchiveStatus::kMissing:
      return 0;
    case ArchiveStatus::kMalformed:
      // Nothing in a damaged archive can be trusted to be up to date.
      WarnUnusable(library);
      return 0;
    case ArchiveStatus::kUnreadable:
      break;
  }
  if (!WarnedMemberStamp && !Quiet()) {
    WarnedMemberStamp = true;
    ReportWarning("Can't extract library member timestamp;\n   \tusing library timestamp instead.");
  }
  return GetFileStamp(library, nullptr, nullptr, 1);
}

int16_t TouchMember(const char* member, const char* library) {
  ArchiveStatus status;
  const ArchiveIndex* a = LoadArchive(library, &status);
  if (status == ArchiveStatus::kMissing) return -1;
  if (status == ArchiveStatus::kRead) {
    auto it = a->by_name.find(member);
    if (it == a->by_name.end()) return -1;
    uint64_t header = a->members[it->second].header;
    return SetArchiveMemberDate(library, header, StampSeconds(GetTimeNow())) == 0 ? 0 : -1;
  }
  if (!WarnedMemberTouch && !Quiet()) {
    WarnedMemberTouch = true;
    ReportWarning("Can't update library member timestamp;\n   \ttouching library instead.");
  }
  return TouchPlainFile(library);
}

void LibraryHook(const char*, const char*) {}
