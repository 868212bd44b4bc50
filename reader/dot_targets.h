// Special targets: rule targets that instruct the reader (read a makefile,
// import or export macros, set search lists, stop reading a file) or name
// recipes the make engine runs at particular moments.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

struct TargetCell;

// Special-target codes (SpecialTargetOf).
inline constexpr int kSpecialOrdinary = 4;    // an ordinary rule for the cell
inline constexpr int kSpecialInclude = 5;     // .INCLUDE: read other makefiles
inline constexpr int kSpecialSource = 7;      // .SOURCE*, .SUFFIXES*: search lists
inline constexpr int kSpecialExport = 8;      // .EXPORT: put macros in the environment
inline constexpr int kSpecialImport = 9;      // .IMPORT: define macros from it
inline constexpr int kSpecialKeepState = 11;  // .KEEP_STATE: default state file name
inline constexpr int kSpecialExit = 12;       // .EXIT: stop reading the current input

/// The special-target code of a target name, or 0 for any other name.
int SpecialTargetOf(const char* name);
/// Performs the rule of a special target. setdir is the ".SETDIR=" word or
/// null. Only an ordinary special rule sets *parser_state (to collect a
/// recipe); the others leave it alone.
void ApplySpecialRule(int code, int op, uint32_t attrs, const char* setdir, TargetCell* target,
                      std::span<TargetCell* const> prereqs, int16_t* parser_state);
/// Opens the first prerequisite of list that exists or can be made (making
/// it when it can be made); the file is pushed on the include stack.
FILE* OpenMakefileFromList(TargetCell* list);
