#include "sys/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "make/child.h"

namespace {

int Spawn(std::initializer_list<const char*> words, int* error = nullptr) {
  std::vector<char*> argv;
  for (const char* w : words) argv.push_back(const_cast<char*>(w));
  argv.push_back(nullptr);
  int e = 0;
  int status = RunProgram(argv.data(), &e);
  if (error != nullptr) *error = e;
  return status;
}

// The wait status of a real child, read the way the error report reads it.
TEST(RunProgram, StatusesAsReported) {
  struct Case {
    const char* script;
    int code;
  } cases[] = {
      {"exit 0", 0}, {"exit 2", 2}, {"exit 200", 200}, {"kill -9 $$", 137}, {"kill -15 $$", -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DecodeWaitStatus(Spawn({"/bin/sh", "-c", c.script})), c.code) << c.script;
}

TEST(RunProgram, SearchesPathAndReportsStartFailure) {
  EXPECT_EQ(Spawn({"true"}), 0);
  int error = 0;
  EXPECT_EQ(Spawn({"no-such-program-for-vorel"}, &error), -1);
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(DecodeWaitStatus(-1), 255);
}

// Two children at once, each in its own directory with its output captured:
// the one that ends first is reported first, whatever order they started in.
TEST(StartProcess, RunsInItsDirectoryAndCapturesOutput) {
  char* slow[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                  const_cast<char*>("read x; sleep 0.3; pwd; echo oops >&2"), nullptr};
  char* quick[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                   const_cast<char*>("pwd; exit 3"), nullptr};
  ChildProcess children[2];
  int out[2] = {CreateCaptureFile(), CreateCaptureFile()};
  int err = CreateCaptureFile();
  ASSERT_GE(out[0], 0);
  ProcessSetup a;
  a.dir = "/tmp";
  a.out_fd = out[0];
  a.err_fd = err;
  a.null_stdin = true;
  a.own_group = true;
  ProcessSetup b;
  b.dir = "/";
  b.out_fd = out[1];
  int error = 0;
  ASSERT_TRUE(StartProcess(slow, a, &children[0], &error));
  ASSERT_TRUE(StartProcess(quick, b, &children[1], &error));
  std::vector<int> order, codes;
  while (order.size() < 2) {
    ChildProcess left[2];
    int index[2], n = 0;
    for (int i = 0; i < 2; ++i)
      if (std::find(order.begin(), order.end(), i) == order.end()) {
        left[n] = children[i];
        index[n++] = i;
      }
    int status = 0;
    int ended = WaitForChildren(left, n, -1, -1, &status);
    if (ended < 0) continue;
    order.push_back(index[ended]);
    codes.push_back(DecodeWaitStatus(status));
  }
  EXPECT_EQ(order, (std::vector<int>{1, 0}));
  EXPECT_EQ(codes, (std::vector<int>{3, 0}));
  EXPECT_EQ(TakeCapture(out[0]), "/tmp\n");
  EXPECT_EQ(TakeCapture(out[1]), "/\n");
  EXPECT_EQ(TakeCapture(err), "oops\n");
}

TEST(StartProcess, ReportsAProgramThatCannotStart) {
  char* argv[] = {const_cast<char*>("no-such-program-for-vorel"), nullptr};
  ChildProcess child;
  int error = 0;
  EXPECT_FALSE(StartProcess(argv, ProcessSetup(), &child, &error));
  EXPECT_EQ(error, ENOENT);
}

}  // namespace
