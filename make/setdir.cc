#include "make/setdir.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/diag.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/symbols.h"
#include "expand/expand.h"
#include "infer/paths.h"
#include "sys/os.h"

namespace {

struct DirRecord {
  char* dir = nullptr;  // owned: the directory to return to
  DirRecord* next = nullptr;
};

DirRecord* DirStack = nullptr;

// The components of a path between runs of DIRBRKSTR characters; a path
// that begins with a separator is marked so.
struct Split {
  bool rooted = false;
  std::vector<std::string> parts;
};

Split SplitPath(const char* path) {
  return Split{path != nullptr && IsPathBreak(*path), PathComponents(path)};
}

void DefineDirMacro(const char* name, const char* value) {
  DefineMacroText(name, value, MACRO_QUIET | MACRO_FINAL);
}

}  // namespace

int EnterTargetDir(const char* directory, const char* target_name, bool ignore) {
  if (directory == nullptr || *directory == 0) directory = Pwd;
  char* dir = nullptr;
  size_t n = directory ? std::strlen(directory) : 0;
  if (n >= 2 && directory[0] == '\'' && directory[n - 1] == '\'')
    dir = SubStr(const_cast<char*>(directory) + 1, const_cast<char*>(directory) + n - 1);
  else if (directory != nullptr && std::strchr(directory, '$') != nullptr)
    dir = ExpandText(directory);
  else
    dir = DupStr(directory ? directory : "");
  if (*dir == 0) {
    // A value that expands to nothing names the current directory, as an
    // empty value does.
    FreeStr(dir);
    dir = DupStr(Pwd ? Pwd : ".");
  }

  if (ChangeDir(dir) != 0) {
    if (!ignore)
      ReportFatal("Unable to change to directory `%s', target is [%s]", dir, target_name);
    FreeStr(dir);
    return 0;
  }
  if (Verbosity & VERBOSE_DIRS) Trace(stdout, "Changed to directory [%s]\n", dir);
  DirRecord* r = new DirRecord;
  r->dir = DupStr(Pwd ? Pwd : "");
  r->next = DirStack;
  DirStack = r;
  const char* cwd = GetCwd();
  DefineDirMacro("PWD", cwd ? cwd : dir);
  FreeStr(dir);
  SetTmd();
  return 1;
}

void LeaveTargetDir(bool quiet) {
  if (DirStack == nullptr) {
    if (!quiet) ReportError("Directory stack empty for return from .SETDIR");
    return;
  }
  DirRecord* r = DirStack;
  // Without the way back the directory macros stay as they were.
  if (ChangeDir(r->dir) != 0) ReportFatal("Could not change to directory `%s'", r->dir);
  else DefineDirMacro("PWD", r->dir);
  if (Verbosity & VERBOSE_DIRS) Trace(stdout, "Changed back to directory [%s]\n", r->dir);
  DirStack = r->next;
  FreeStr(r->dir);
  delete r;
  SetTmd();
}

void SetTmd() {
  // Components are cut at separator runs only, so directory names with
  // blanks in them compare and count like any other.
  Split pwd = SplitPath(Pwd);
  Split home = SplitPath(MakeDir);
  if (!pwd.rooted && !home.rooted && !pwd.parts.empty() && !home.parts.empty() &&
      pwd.parts[0] != home.parts[0]) {
    DefineDirMacro("TMD", MakeDir);
    return;
  }
  size_t same = 0;
  while (same < pwd.parts.size() && same < home.parts.size() && pwd.parts[same] == home.parts[same])
    ++same;
  std::string tmd;
  for (size_t i = same; i < pwd.parts.size(); ++i) tmd = JoinPath(tmd.c_str(), "..");
  for (size_t i = same; i < home.parts.size(); ++i)
    tmd = JoinPath(tmd.c_str(), home.parts[i].c_str());
  DefineDirMacro("TMD", tmd.c_str());
}

int DirStackDepth() {
  int n = 0;
  for (DirRecord* r = DirStack; r != nullptr; r = r->next) ++n;
  return n;
}

void ResetDirStack() {
  while (DirStack != nullptr) {
    DirRecord* next = DirStack->next;
    FreeStr(DirStack->dir);
    delete DirStack;
    DirStack = next;
  }
}
