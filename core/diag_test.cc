#include "core/diag.h"

#include <gtest/gtest.h>

#include <string>

#include "core/test_support.h"

namespace {

int StatusOf(void (*f)()) {
  try {
    f();
  } catch (const ExitCalled& e) {
    return e.status;
  }
  return -1;  // returned to its caller
}

TEST(Diagnostics, OutOfMemoryNeverReturns) {
  // Plainly; while .ERROR is being made, where the fatal report itself
  // returns; and a second failure while the first one ends the run, which
  // stops at once without a second message.
  struct Case {
    bool quitting, exhausted;
    const char* message;
  } cases[] = {
      {false, false, "vorel:  Error -- No more memory\n"},
      {true, false, "vorel:  Error -- No more memory\n"},
      {false, true, ""},
  };
  for (const Case& c : cases) {
    ResetForTest();
    Quitting = c.quitting;
    MemoryExhausted = c.exhausted;
    testing::internal::CaptureStderr();
    int status = StatusOf(NoMoreMemory);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.quitting << c.exhausted;
    EXPECT_EQ(status, 255) << c.quitting << c.exhausted;
  }
  Quitting = false;
  MemoryExhausted = false;
}

// What the run-end hooks saw, in order.
std::string Calls;

TEST(Diagnostics, TheEndsOfARunGoThroughTheHooksInOrder) {
  // status -1: the operation returned.
  struct Case {
    const char* name;
    void (*end)();
    bool quitting;
    const char* calls;
    int status;
  } cases[] = {
      {"abort", [] { AbortRun(); }, false, "abort finish exit ", 255},
      {"abort while .ERROR is made", [] { AbortRun(); }, true, "", -1},
      {"finish", [] { Finish(3); }, false, "finish exit ", 3},
      {"error without -k", [] { ReportError("x"); }, false, "abort finish exit ", 255},
      {"fatal while .ERROR is made", [] { ReportFatal("x"); }, true, "", -1},
      {"second memory failure", NoMoreMemory, false, "exit ", 255},
  };
  for (const Case& c : cases) {
    ResetForTest();
    SetRunEndHooks([] { Calls += "abort "; }, [] { Calls += "finish "; }, [] { Calls += "exit "; });
    Calls.clear();
    Quitting = c.quitting;
    MemoryExhausted = c.end == NoMoreMemory;
    testing::internal::CaptureStderr();
    int status = StatusOf(c.end);
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(Calls, c.calls) << c.name;
    EXPECT_EQ(status, c.status) << c.name;
  }
  ResetForTest();
}

}  // namespace
