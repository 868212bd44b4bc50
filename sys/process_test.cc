#include "sys/process.h"

#include <gtest/gtest.h>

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

}  // namespace
