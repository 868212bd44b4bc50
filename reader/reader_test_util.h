// Shared set-up for the reader's unit tests: a fresh run state, makefile text
// in a real file, and the diagnostics a piece of reading produced.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/diag.h"
#include "core/settings.h"
#include "core/test_support.h"
#include "reader/conditional.h"
#include "reader/input.h"
#include "reader/line_reader.h"
#include "reader/macro_stmt.h"
#include "reader/parser.h"
#include "reader/rule_stmt.h"

namespace reader_test {

// The run state is reset as a whole (open files closed, parser, line reader,
// conditionals and pending rule included).
inline void ResetReader() { ResetForTest(); }

/// Writes text to a file of that name under the test's temporary directory
/// and returns its path.
inline std::string WriteFile(const std::string& name, const std::string& text) {
  std::string path = testing::TempDir() + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return path;
}

/// The logical lines ReadLogicalLine makes of text (read as an open file).
inline std::vector<std::string> LogicalLines(const std::string& text) {
  std::string path = WriteFile("lines.mk", text);
  FILE* f = Openfile(path.c_str(), false, true);
  std::vector<std::string> lines;
  while (ReadLogicalLine(LineBuffer, f) == 0) lines.push_back(LineBuffer);
  PopInputFile();
  return lines;
}

/// What a piece of reading wrote to stderr, and the exit status it ended
/// with (-1 when it did not end the run).
struct Outcome {
  std::string err;
  int status = -1;
};

inline Outcome Capture(const std::function<void()>& body) {
  Outcome o;
  testing::internal::CaptureStderr();
  try {
    body();
  } catch (const ExitCalled& e) {
    o.status = e.status;
  }
  o.err = testing::internal::GetCapturedStderr();
  return o;
}

/// Parses text as the makefile named name (under the temporary directory).
inline void ParseText(const std::string& text, const std::string& name = "makefile.mk") {
  std::string path = WriteFile(name, text);
  ParseInput(Openfile(path.c_str(), false, true));
}

}  // namespace reader_test
