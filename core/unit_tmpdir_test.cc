// Gives the unit-test process a temporary directory of its own. Tests write
// fixed names under testing::TempDir() and TMPDIR; ctest runs many test
// processes at once, so each needs its own directory, and it is removed
// when the process ends so that no run leaves files behind.

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {

std::string PrivateDir;

void RemovePrivateDir() {
  std::error_code ec;
  std::filesystem::remove_all(PrivateDir, ec);
}

bool MakePrivateDir() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/vorel-unit-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return false;
  PrivateDir = pattern;
  setenv("TEST_TMPDIR", PrivateDir.c_str(), 1);
  setenv("TMPDIR", PrivateDir.c_str(), 1);
  atexit(RemovePrivateDir);
  return true;
}

const bool Made = MakePrivateDir();

}  // namespace
