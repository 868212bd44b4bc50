// Input files and the include stack.
#pragma once

#include <cstdint>
#include <cstdio>

inline constexpr int kMaxIncludeDepth = 10;

struct InputFrame {
  FILE* file = nullptr;    // the open stream (stdin for "-")
  char* name = nullptr;    // owned copy of the name ("stdin" for standard input)
  int32_t saved_line = 0;  // the includer's LineNumber when this file was opened
};

/// Opens a file for reading (for_write false) or writing and pushes it on the
/// include stack; "-" is standard input. A directory cannot be opened for
/// reading. With report set, a failure is fatal; otherwise null.
FILE* Openfile(const char* name, bool for_write, bool report);
/// Closes the top file; returns the new top file's stream or null.
FILE* PopInputFile();
/// Name of the top file, or null when nothing is open.
const char* CurrentInputName();
/// Number of open files.
int IncludeDepth();
/// Redefines INCDEPTH and INCFILENAME.
void UpdateIncludeMacros();
/// Opens the file that the macro macro_name names: a precious (command-line)
/// value first, then the environment variable of that name, then the macro's
/// value, each expanded and tried with open. name_out receives the last name
/// tried (owned by the caller). Returns the open file or null.
FILE* OpenFileNamedBy(const char* macro_name, char** name_out, FILE* (*open)(const char*));

/// Closes every open input file; the position is then line 0 of nothing.
void CloseAllInput();
