// Built-in configuration: the root targets, the built-in macros with their
// bound settings, and the built-in rules text.
#pragma once

#include <cstdint>

struct TargetCell;

extern TargetCell* ROOT_TARGET;     // .ROOT: the make engine starts here
extern TargetCell* TARGETS_TARGET;  // .TARGETS: the goals are its prerequisites

// String settings: each points at its macro's value (null when empty).
extern char* Switchar;      // SWITCHAR
extern char* DirSepStr;     // DIRSEPSTR
extern char* DirBrkStr;     // DIRBRKSTR
extern char* EscapePrefix;  // .ESCAPE_PREFIX
extern char* Shell;         // SHELL
extern char* ShellFlags;    // SHELLFLAGS
extern char* GroupShell;    // GROUPSHELL
extern char* GroupFlags;    // GROUPFLAGS
extern char* ShellMetas;    // SHELLMETAS
extern char* GroupSuffix;   // GROUPSUFFIX
extern char* Augmake;       // AUGMAKE
extern char* KeepState;     // .KEEP_STATE
extern char* NoTabs;        // .NOTABS
extern char* DirCache;      // .DIRCACHE
extern char* MakeDir;       // MAKEDIR
extern char* Pwd;           // PWD
extern char* Tmd;           // TMD

// Integer settings.
extern int32_t MaxLineLength;  // MAXLINELENGTH: the size of LineBuffer
extern int32_t Prep;           // PREP
extern int32_t MaxProcessLimit;
extern int32_t MaxProcess;
extern int32_t DynamicNestingLevel;
extern int32_t NameMax;

/// The buffer that holds the logical line being read (MaxLineLength bytes).
extern char* LineBuffer;
/// The lines the parser reads when it is given no file; ends with null.
extern const char* const* InMemoryLines;
/// The seven lines of the built-in rules text, ending with null.
extern const char* const BuiltinRules[];

/// Sets ProgramName from argv[0] and creates .ROOT and .TARGETS.
void InitRootTargets(int argc, char** argv);
/// Defines the built-in macros in their order, binding the settings;
/// SWITCHAR starts as switch_char and MAKEDIR as cwd.
void InitBuiltinMacros(char switch_char, const char* cwd);

/// Forgets the root targets and the bound settings (their macros are gone
/// with the symbol tables) and points the parser back at the built-in rules.
void ResetConfig();
