// tolvix on a file system that is full: the number must survive. The file
// system is a small one of the test's own, mounted in a private namespace;
// where the machine allows none, the test is skipped.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string Capture(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[256];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *status = pclose(p);
  return out;
}

TEST(tolvix, FullFileSystemKeepsTheNumber) {
  namespace fs = std::filesystem;
  std::string base = fs::temp_directory_path() / "tolvix-full-XXXXXX";
  ASSERT_NE(mkdtemp(base.data()), nullptr);
  std::string mnt = base + "/mnt";
  fs::create_directory(mnt);
  // Two pages: the file takes one, the filler the other. A new file gets no
  // room for its line, so the line goes over the old one in place: the run
  // succeeds and leaves nothing behind.
  std::ofstream(base + "/run.sh")
      << "mount -t tmpfs -o size=8k tmpfs \"$1\" 2>/dev/null || exit 99\n"
         "printf '#define BUILD_NUM 41\\n' > \"$1/v.h\"\n"
         "cat /dev/zero > \"$1/fill\" 2>/dev/null\n"
         "\"$2\" \"$1/v.h\"; echo \"status $?\"; cat \"$1/v.h\"; ls -A \"$1\"\n";
  int status = -1;
  std::string out =
      Capture("unshare -rm sh " + base + "/run.sh " + mnt + " " TOLVIX_BIN " 2>/dev/null", &status);
  fs::remove_all(base);
  if (status != 0) GTEST_SKIP() << "no file system of the test's own here";
  EXPECT_EQ(out, "status 0\n#define BUILD_NUM 42\nfill\nv.h\n");
}

}  // namespace
