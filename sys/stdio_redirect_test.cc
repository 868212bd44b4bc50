/*
 * Checks that output of the process and of a child reaches the capture file, and that one restore
 * undoes two redirections. Results are gathered in variables while output is redirected and
 * compared once it is back. The original output is recognised by its inode and device numbers.
 */
#include "sys/stdio_redirect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/test_support.h"

namespace {

std::string ReadAll(FILE* f) {
  std::rewind(f);
  std::string s;
  for (int c; (c = std::fgetc(f)) != EOF;) s.push_back(static_cast<char>(c));
  return s;
}

TEST(StdioRedirect, CapturesOwnAndChildOutputThenRestores) {
  std::string dir = MakeTempDir("vorel_redirect_");
  ASSERT_FALSE(dir.empty());
  std::string name = dir + "/capture";

  bool taken = true;
  FILE* f = CreatePrivateFile(name.c_str(), &taken);
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(taken);
  struct stat st;
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(CreatePrivateFile(name.c_str(), &taken), nullptr);
  EXPECT_TRUE(taken);

  int before = dup(STDOUT_FILENO);
  struct stat out_before;
  fstat(STDOUT_FILENO, &out_before);
  // Nothing is checked while the standard output is redirected: a failure
  // report would land in the capture file.
  int first = RedirectStdout(f);
  std::printf("own\n");
  std::fflush(stdout);
  int child = std::system("echo child");
  std::fflush(stdout);
  // After dup2, f and descriptor 1 share one file position, so the rewind in ReadAll moves both.
  std::string captured = ReadAll(f);
  // A second redirection (a nested capture) keeps the first saved handle.
  std::fclose(f);
  // Empties the file, so that the last comparison sees only the text of the second redirection.
  f = OpenForUpdate(name.c_str());
  int second = f != nullptr ? RedirectStdout(f) : -1;
  std::printf("again\n");
  // Flushes the buffered text into the file first, which lets ReadAll find it through f.
  RestoreStdout();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(child, 0);
  EXPECT_EQ(captured, "own\nchild\n");
  ASSERT_EQ(second, 0);
  EXPECT_EQ(ReadAll(f), "again\n");
  std::fclose(f);

  struct stat out_after;
  fstat(STDOUT_FILENO, &out_after);
  EXPECT_EQ(out_before.st_ino, out_after.st_ino);
  EXPECT_EQ(out_before.st_dev, out_after.st_dev);
  close(before);
  unlink(name.c_str());
  RemoveTempDir(dir);
}

}  // namespace
