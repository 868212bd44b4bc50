#include "sys/tempfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/config.h"
#include "core/diag.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/symbols.h"
#include "core/targets.h"
#include "sys/os.h"

namespace {

unsigned long NameCounter = 0;

// Every target that holds temporary files, so that a run that ends early
// (an error, an interrupt, a failing $(shell) inside a recipe or an inline
// file being written) removes them all, whatever target was current.
std::unordered_set<TargetCell*> Holders;

// The names repeat after 10,000 of them, so this many tries always reach
// every name there is.
constexpr int kMaxNameTries = 10001;

bool Usable(const char* dir) {
  return dir != nullptr && *dir != 0 && StatPath(dir, nullptr, nullptr) == 0;
}

TargetCell* Owner(TargetCell* target) { return target != nullptr ? target : ROOT_TARGET; }

void RemoveQuietly(const char* name) {
  bool is_dir = false;
  if (StatPath(name, nullptr, &is_dir) != 0 || is_dir) return;
  (void)RemovePath(name);
}

}  // namespace

void ResetTempNames() {
  NameCounter = 0;
  Holders.clear();
}

char* TempName(const char* directory, const char* prefix) {
  const char* candidates[2] = {GetEnv("TMPDIR"), directory};
  std::string name;
  const char* dir = nullptr;
  for (const char* c : candidates) {
    if (Usable(c)) {
      dir = c;
      break;
    }
  }
  if (dir != nullptr) {
    name = dir;
    // A directory named with a separator at its end needs no other.
    if (std::strchr(DirBrkStr != nullptr ? DirBrkStr : "/", name.back()) == nullptr)
      name += DirSepStr ? DirSepStr : "/";
  } else if (prefix == nullptr) {
    prefix = "tp";
  }
  size_t dir_len = name.size();
  if (prefix != nullptr) name.append(prefix, strnlen(prefix, 2));
  char pid[16];
  std::snprintf(pid, sizeof pid, "%08lx", static_cast<unsigned long>(ProcessId()));
  char count[24];
  std::snprintf(count, sizeof count, "%04lu", NameCounter++);
  std::memcpy(pid, count, 4);
  name.append(pid, 6);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot >= dir_len) name.resize(dot);
  return DupStr(name.c_str());
}

FILE* MakeTempName(const char* suffix, bool open_file, char** name_out) {
  char* name = nullptr;
  FILE* file = nullptr;
  for (int tries = 0; tries < kMaxNameTries; ++tries) {
    FreeStr(name);
    name = ConcatN(TempName(nullptr, "mk"), suffix, -1, true);
    // Without TMPDIR the file goes in the current directory. Its name is
    // made absolute there, so that a command that changes directory first
    // (cd sub && cc @<+...+>) still finds it, and it is removed from the
    // right place once vorel has changed directory itself. A directory with
    // blanks in its name is not used: the name, put into a command, would
    // fall apart into several words.
    if (name[0] != '/') {
      const char* cwd = GetCwd();
      if (cwd != nullptr && cwd[0] == '/' && std::strpbrk(cwd, " \t") == nullptr) {
        std::string full(cwd);
        if (full.back() != '/') full += '/';
        full += name;
        FreeStr(name);
        name = DupStr(full.c_str());
      }
    }
    if (!open_file) break;
    // Created exclusively: a name that is taken (by another run, or by a
    // file kept with -vt) is skipped for the next one.
    int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      file = fdopen(fd, "w");
      if (file == nullptr) close(fd);
      break;
    }
    if (errno != EEXIST) break;
  }
  DefineMacroText("TMPFILE", name, MACRO_QUIET | MACRO_FINAL);
  *name_out = name;
  return file;
}

FILE* OpenGroupFile(const char* suffix, TargetCell* target, char** name_out) {
  FILE* file = MakeTempName(suffix, true, name_out);
  if (file == nullptr) {
    ReportFatal("Cannot open temp file `%s' while processing `%s'", *name_out,
                target != nullptr ? target->entry->name : "makefile text");
    return nullptr;
  }
  RegisterTempFile(target, file, *name_out);
  return file;
}

void RegisterTempFile(TargetCell* target, FILE* file, const char* name) {
  TargetCell* owner = Owner(target);
  if (owner == nullptr) return;
  TempFileRecord* r = new TempFileRecord;
  r->name = DupStr(name);
  r->file = file;
  r->next = owner->temp_files;
  owner->temp_files = r;
  Holders.insert(owner);
}

void CloseGroupFile(TargetCell* target, FILE* file) {
  TargetCell* owner = Owner(target);
  if (owner == nullptr || file == nullptr) return;
  for (TempFileRecord* r = owner->temp_files; r != nullptr; r = r->next) {
    if (r->file == file) {
      std::fclose(file);
      r->file = nullptr;
      return;
    }
  }
}

void RemoveTempFiles(TargetCell* target) {
  if (target == nullptr) return;
  Holders.erase(target);
  TempFileRecord* r = target->temp_files;
  target->temp_files = nullptr;
  while (r != nullptr) {
    TempFileRecord* next = r->next;
    if (r->file != nullptr) std::fclose(r->file);
    if (Verbosity & VERBOSE_TEMP)
      Trace(stderr, "Left temp file [%s]\n", r->name);
    else
      RemoveQuietly(r->name);
    FreeStr(r->name);
    delete r;
    r = next;
  }
}

void RemoveAllTempFiles(TargetCell* except) {
  std::vector<TargetCell*> holders(Holders.begin(), Holders.end());
  for (TargetCell* t : holders)
    if (t != except) RemoveTempFiles(t);
}
