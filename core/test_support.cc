/*
 * Gives tests a known starting state and small wrappers for expansion, captured messages,
 * separators and temporary directories. ResetForTest clears the run state first, then builds the
 * root targets and built-in macros anew and installs the throwing exit seam.
 */
#include "core/test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>

#include "core/config.h"
#include "core/diag.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/symbols.h"
#include "driver/startup.h"
#include "expand/expand.h"
#include "sys/os.h"

namespace {
[[noreturn]] void ThrowExit(int status) { throw ExitCalled(status); }
}  // namespace

void ResetForTest() {
  ResetRunState();
  static char program[] = "vorel";
  char* argv[] = {program, nullptr};
  InitRootTargets(1, argv);
  InitBuiltinMacros(GetSwitchChar(), GetCwd());
  SetExitSeam(ThrowExit);
}

// The globals point into this object's own arrays, so they hold only while it lives; nested
// objects must end in reverse order to put back the right values.
PathSeparators::PathSeparators() : saved_brk(DirBrkStr), saved_sep(DirSepStr) {
  DirBrkStr = brk;
  DirSepStr = sep;
}

PathSeparators::~PathSeparators() {
  DirBrkStr = saved_brk;
  DirSepStr = saved_sep;
}

std::string Numbered(const char* prefix, long n, const char* suffix) {
  std::string s(prefix);
  s += std::to_string(n);
  s += suffix;
  return s;
}

std::string Expand(const char* text) {
  char* r = ExpandText(text);
  std::string s = r;
  FreeStr(r);
  return s;
}

std::string ExpandNoting(const char* text, std::string* messages) {
  testing::internal::CaptureStderr();
  std::string r = Expand(text);
  *messages = testing::internal::GetCapturedStderr();
  return r;
}

std::string MakeTempDir(const char* prefix) {
  // Taken once: some tests point TMPDIR at a directory of their own.
  static const std::string base = [] {
    const char* t = std::getenv("TMPDIR");
    return std::string(t != nullptr && *t != 0 ? t : "/tmp");
  }();
  std::string path = base + "/" + prefix + "XXXXXX";
  // mkdtemp overwrites the six X characters in place, so path holds the real name afterwards.
  if (mkdtemp(path.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a directory like " << path;
    return "";
  }
  return path;
}

void RemoveTempDir(const std::string& dir) {
  std::error_code ignored;
  // An empty name, which MakeTempDir returns on failure, is skipped.
  if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
}
