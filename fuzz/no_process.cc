// Child processes for the fuzz target: none is ever started. Every command
// "runs" at once and succeeds with no output, so a makefile under test can
// name any program and nothing happens outside the process.

#include <cstring>

#include "sys/process.h"

int RunProgram(char* const*, int*) { return 0; }

const char* ErrorText(int error) { return std::strerror(error); }
