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

}  // namespace
