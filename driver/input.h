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

/// The number of the last line read from the top file. Wider than 16 bits:
/// generated makefiles run to hundreds of thousands of lines.
extern int32_t LineNumber;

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
