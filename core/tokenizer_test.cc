/*
 * Checks which tokens NextToken cuts from a line and that the text comes back whole afterwards.
 */
#include "core/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Pass {
  const char* breaks;
  int anchor;
};

std::vector<std::string> Tokens(const char* text, const char* breaks, int anchor) {
  std::string buf(text);
  TokenCursor c;
  StartTokens(&c, buf.data());
  std::vector<std::string> out;
  // The bound keeps a tokenizer that stops advancing from hanging the test.
  for (int i = 0; i < 20; ++i) {
    char* t = NextToken(&c, breaks, anchor);
    // An empty token means the end, so the row with "" before a passes only if the empty quotes
    // are skipped.
    if (*t == 0) break;
    // Copied at once, since the next call puts back the character under the token's NUL.
    out.push_back(t);
  }
  return out;
}

using V = std::vector<std::string>;

TEST(NextToken, Table) {
  struct Case {
    const char* text;
    const char* breaks;
    int anchor;
    V expected;
  } cases[] = {
      {"a \"b c\" d", "", 0, {"a", "b c", "d"}},
      {"+=x", "=+:*!?", 2, {"+=", "x"}},
      {"CFLAGS+=-O", "=+:*!?", 0, {"CFLAGS", "+=", "-O"}},
      {"a : b c", ":-^!|", 1, {"a", ":", "b", "c"}},
      {"x-y::z", ":-^!|", 1, {"x-y", "::", "z"}},
      {"a :^ b", ":-^!|", 1, {"a", ":^", "b"}},
      {"  rest of  line  ", nullptr, 0, {"rest of  line  "}},
      {"\"\" a", "", 0, {"a"}},
      {"\t\r\n", "", 0, {}},
      {"a+b=c", "=+:*!?", 2, {"a+b", "=", "c"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Tokens(c.text, c.breaks, c.anchor), c.expected) << c.text;
}

// One cursor serves all three calls, so null breaks take the rest from where := ended, quotes
// included.
TEST(NextToken, SwitchingBreaksMidLine) {
  std::string buf = "NAME := value with \"quotes\"";
  TokenCursor c;
  StartTokens(&c, buf.data());
  EXPECT_STREQ(NextToken(&c, "=+:*!?", 0), "NAME");
  EXPECT_STREQ(NextToken(&c, "=+:*!?", 2), ":=");
  EXPECT_STREQ(NextToken(&c, nullptr, 0), "value with \"quotes\"");
  RestoreTokens(&c);
  EXPECT_EQ(buf, "NAME := value with \"quotes\"");
}

}  // namespace
