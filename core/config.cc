/*
 * Keeps the program's settings as plain globals and gives them their first values. Two target
 * cells are created and linked, so that starting at the first leads to the goals under the second;
 * then the built-in macros are defined, many of them tied to a variable here, so that a setting is
 * read without looking its macro up. The reset drops the pointers without freeing what they point
 * to, and both set-up functions must run again before the next use.
 */
#include "core/config.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "core/diag.h"
#include "core/strings.h"
#include "core/symbols.h"
#include "core/targets.h"

TargetCell* ROOT_TARGET = nullptr;
TargetCell* TARGETS_TARGET = nullptr;

char* Switchar = nullptr;
char* DirSepStr = nullptr;
char* DirBrkStr = nullptr;
char* EscapePrefix = nullptr;
char* Shell = nullptr;
char* ShellFlags = nullptr;
char* GroupShell = nullptr;
char* GroupFlags = nullptr;
char* ShellMetas = nullptr;
char* GroupSuffix = nullptr;
char* Augmake = nullptr;
char* KeepState = nullptr;
char* NoTabs = nullptr;
char* DirCache = nullptr;
char* MakeDir = nullptr;
char* Pwd = nullptr;
char* Tmd = nullptr;

int32_t MaxLineLength = 0;
int32_t Prep = 0;
int32_t MaxProcessLimit = 0;
int32_t MaxProcess = 0;
int32_t DynamicNestingLevel = 0;
int32_t NameMax = 0;

char* LineBuffer = nullptr;

const char* const BuiltinRules[] = {
    "MAXLINELENGTH := 2046",
    "MAXPROCESSLIMIT := 100",
    "MAXPROCESS := 1",
    ".IMPORT .IGNORE: ROOTDIR",
    ".MAKEFILES : makefile.mk makefile",
    ".SOURCE    : .NULL",
    "MAKESTARTUP := $(ROOTDIR)/etc/startup.mk",
    nullptr,
};

const char* const* InMemoryLines = BuiltinRules;

void InitRootTargets(int argc, char** argv) {
  // The pointer itself is kept, not a copy, so argv[0] must outlive every later message; an empty
  // argument list or a null first argument gives "vorel".
  ProgramName = argc > 0 && argv[0] != nullptr ? argv[0] : "vorel";
  ROOT_TARGET = MakeTargetCellFor(".ROOT");
  TARGETS_TARGET = MakeTargetCellFor(".TARGETS");
  AddPrereq(ROOT_TARGET, TARGETS_TARGET, false, false);
  for (TargetCell* c : {ROOT_TARGET, TARGETS_TARGET}) {
    c->state |= STATE_HAS_RULE | STATE_NO_RECIPE_NEEDED | STATE_TIME_KNOWN;
    c->attrs |= ATTR_PHONY | ATTR_NOSTATE;
  }
  ROOT_TARGET->state |= STATE_NO_PREREQ;
  ROOT_TARGET->attrs |= ATTR_SEQUENTIAL;
}

void InitBuiltinMacros(char switch_char, const char* cwd) {
  char switchar[2] = {switch_char, 0};
  BindStringMacro("SWITCHAR", switchar, MACRO_PRECIOUS, &Switchar);
  // Paths on this system are joined with "/" whatever the switch character:
  // a SWITCHAR of "/" in the environment must not give names like a\b.
  BindStringMacro("DIRSEPSTR", "/", 0, &DirSepStr);
  // Only "/" separates path components here: a colon or a backslash is an
  // ordinary character of a file name. A makefile may still set its own.
  BindStringMacro("DIRBRKSTR", "/", 0, &DirBrkStr);
  BindStringMacro(".ESCAPE_PREFIX", "\\", MACRO_FINAL, &EscapePrefix);

  BindAttributeMacro(".SILENT", "", ATTR_SILENT);
  BindAttributeMacro(".IGNORE", "", ATTR_IGNORE);
  BindAttributeMacro(".PRECIOUS", "", ATTR_PRECIOUS);
  BindAttributeMacro(".EPILOG", "", ATTR_EPILOG);
  BindAttributeMacro(".PROLOG", "", ATTR_PROLOG);
  BindAttributeMacro(".NOINFER", "", ATTR_NOINFER);
  BindAttributeMacro(".SEQUENTIAL", "", ATTR_SEQUENTIAL);
  BindAttributeMacro(".USESHELL", "", ATTR_USESHELL);
  BindAttributeMacro(".SWAP", "", ATTR_SWAP);
  BindAttributeMacro(".MKSARGS", "", ATTR_MKSARGS);
  BindAttributeMacro(".IGNOREGROUP", "", ATTR_IGNOREGROUP);
  // Cleared after the attribute macros are bound, not before, so the run starts with no global
  // attribute set, whatever the bindings left in the word.
  GlobalAttributes = 0;

  BindStringMacro("SHELL", "", 0, &Shell);
  // One blank is not an empty value, so ShellFlags starts non-null, while Shell, bound to "",
  // starts null; GROUPFLAGS and GROUPSHELL differ in the same way.
  BindStringMacro("SHELLFLAGS", " ", 0, &ShellFlags);
  BindStringMacro("GROUPSHELL", "", 0, &GroupShell);
  BindStringMacro("GROUPFLAGS", " ", 0, &GroupFlags);
  BindStringMacro("SHELLMETAS", "", 0, &ShellMetas);
  BindStringMacro("GROUPSUFFIX", "", 0, &GroupSuffix);
  BindStringMacro("AUGMAKE", nullptr, 0, &Augmake);
  BindStringMacro(".KEEP_STATE", "", 0, &KeepState);
  BindStringMacro(".NOTABS", "", MACRO_QUIET, &NoTabs);
  BindStringMacro(".DIRCACHE", "y", 0, &DirCache);
  BindStringMacro("MAKEDIR", cwd, MACRO_NO_EXPORT | MACRO_PRECIOUS, &MakeDir);
  // Reads MakeDir, which the binding just above has set from cwd: with the two swapped, PWD would
  // start from a null pointer.
  BindStringMacro("PWD", MakeDir, MACRO_NO_EXPORT, &Pwd);
  BindStringMacro("TMD", "", MACRO_NO_EXPORT, &Tmd);
  DefineMacroText("NULL", "", MACRO_NO_EXPORT | MACRO_FINAL | MACRO_PRECIOUS);
  // Bound at 0 first; the definition of 1024 below names no variable, so it can reach
  // MaxLineLength only through this binding and has to follow it.
  BindIntMacro("MAXLINELENGTH", "0", MACRO_NO_EXPORT, &MaxLineLength);
  BindIntMacro("PREP", "0", 0, &Prep);
  DefineMacroText("MAXLINELENGTH", "1024", MACRO_FINAL);
  BindIntMacro("MAXPROCESSLIMIT", "100", MACRO_NO_EXPORT, &MaxProcessLimit);
  BindIntMacro("MAXPROCESS", "1", MACRO_NO_EXPORT, &MaxProcess);
  BindIntMacro("DYNAMICNESTINGLEVEL", "100", MACRO_NO_EXPORT, &DynamicNestingLevel);
  // Room for any 32-bit int: at most 11 characters with the sign, and the closing null.
  char name_max[16];
  std::snprintf(name_max, sizeof name_max, "%d", NAME_MAX);
  BindIntMacro("NAMEMAX", name_max, MACRO_NO_EXPORT, &NameMax);
}

void ResetConfig() {
  ROOT_TARGET = TARGETS_TARGET = nullptr;
  for (char** s : {&Switchar, &DirSepStr, &DirBrkStr, &EscapePrefix, &Shell, &ShellFlags,
                   &GroupShell, &GroupFlags, &ShellMetas, &GroupSuffix, &Augmake, &KeepState,
                   &NoTabs, &DirCache, &MakeDir, &Pwd, &Tmd})
    *s = nullptr;
  // MaxLineLength is left out on purpose of pairing: it is the size of LineBuffer, which keeps its
  // value here too.
  Prep = MaxProcessLimit = MaxProcess = DynamicNestingLevel = NameMax = 0;
  InMemoryLines = BuiltinRules;
}
