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

/// The expansion of text.
std::string Expand(const char* text);
/// The expansion of text; *messages receives what it wrote to stderr.
std::string ExpandNoting(const char* text, std::string* messages);

/// Creates a fresh directory under $TMPDIR (as it was when first asked; /tmp
/// when unset) whose name starts with prefix, and returns its path (empty,
/// with a test failure, when it cannot be made).
std::string MakeTempDir(const char* prefix);
/// Removes a directory made by MakeTempDir with everything in it.
void RemoveTempDir(const std::string& dir);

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
