#include "core/strings.h"

#include <gtest/gtest.h>

TEST(Strings, ConcatBlank) {
  char* r = ConcatBlank(DupStr("x"), DupStr("y"), true);
  EXPECT_STREQ(r, "x y");
  FreeStr(r);
}
