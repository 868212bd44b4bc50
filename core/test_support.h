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
