// The start-up sequence: reading phases and the hand-over to the make engine.
#pragma once

#include <cstdio>

struct TargetCell;

/// The -f argument, or null.
const char* MakefileArgument();
/// Parses the process environment as macro lines (values kept literally).
void ImportEnvironment();
/// Turns a VPATH macro into a .SOURCE rule.
void ApplyVpath();
/// Opens the file that the macro macro_name names: a precious (command-line)
/// value first, then the environment variable of that name, then the macro's
/// value, each expanded and tried with open. name_out receives the last name
/// tried (owned by the caller). Returns the open file or null.
FILE* OpenFileNamedBy(const char* macro_name, char** name_out, FILE* (*open)(const char*));
/// Opens the start-up file as MAKESTARTUP says; name_out receives the last
/// name tried (owned by the caller). Returns the open file or null.
FILE* FindStartupFile(char** name_out);
/// Opens the first prerequisite of list that exists or can be made.
FILE* OpenMakefileFromList(TargetCell* list);
/// The whole run: start-up, reading, making; ends through Finish.
[[noreturn]] void RunMain(int argc, char** argv);
