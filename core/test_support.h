// Shared set-up for unit tests: fresh tables and an exit seam that turns
// the end of the process into an exception the test can catch.
#pragma once

#include <stdexcept>
#include <string>

struct ExitCalled : std::runtime_error {
  int status;
  explicit ExitCalled(int s) : std::runtime_error("exit " + std::to_string(s)), status(s) {}
};

/// Empties the tables, re-creates .ROOT/.TARGETS and the built-in macros,
/// and installs the throwing exit seam.
void ResetForTest();

/// prefix followed by the decimal digits of n (and suffix), built by
/// appending: the compiler's overlap check misfires on "x" + to_string(n).
std::string Numbered(const char* prefix, long n, const char* suffix = "");

/// Points DirBrkStr at "/\\:" (every separator a makefile may give) and
/// DirSepStr at "/" for its lifetime, and puts back what they were.
struct PathSeparators {
  PathSeparators();
  ~PathSeparators();
  PathSeparators(const PathSeparators&) = delete;
  PathSeparators& operator=(const PathSeparators&) = delete;
  char brk[4] = "/\\:";
  char sep[2] = "/";
  char* saved_brk;
  char* saved_sep;
};
