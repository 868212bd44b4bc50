/*
 * Checks the string builders by content and the searchers mostly by the exact position returned.
 * Results that are heap strings go through Take, which also frees them, while fatal cases are
 * expected to surface as an ExitCalled exception.
 */
#include "core/strings.h"

#include <gtest/gtest.h>

#include <string>

#include "core/test_support.h"

namespace {

// Copies the text before freeing it, so an expectation can own its argument. Null becomes "(null)"
// to keep it distinct from an empty string.
std::string Take(char* s) {
  std::string r = s ? s : "(null)";
  FreeStr(s);
  return r;
}

TEST(Strings, Concatenation) {
  // A count of 0 adds nothing, whereas -1 adds all of b.
  EXPECT_EQ(Take(ConcatN(DupStr("ab"), "cd", 0, true)), "ab");
  EXPECT_EQ(Take(ConcatN(nullptr, "cd", -1, true)), "cd");
  EXPECT_EQ(Take(ConcatN(DupStr("ab"), "cdef", 2, true)), "abcd");
  EXPECT_EQ(Take(ConcatBlank(DupStr("x"), DupStr("y"), true)), "x y");
  EXPECT_EQ(Take(ConcatBlank(nullptr, DupStr("y"), true)), "y");
  EXPECT_EQ(Take(ConcatBlank(DupStr("x"), DupStr(""), true)), "x");
  EXPECT_EQ(Take(ConcatBlank(nullptr, nullptr, true)), "");
  EXPECT_EQ(Take(AppendBlank(DupStr("a b"), "c")), "a b c");
  EXPECT_EQ(Take(DupStr(nullptr)), "(null)");
}

TEST(Strings, VoStrDup2) {
  // The fourth case shows that quotes before the equals sign are escaped too.
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"x=a b", "x=\"a b\""}, {"CFLAGS=-O", "CFLAGS=\"-O\""},
      {"a=b=c", "a=\"b=c\""}, {"q\"=v\"", "q\\\"=\"v\\\"\""},
      {"e=", "e=\"\""},
  };
  for (auto& c : cases) EXPECT_EQ(Take(VoStrDup2(c.in)), c.out) << c.in;
}

TEST(Strings, VoStrDup2WithoutEqualsIsFatal) {
  ResetForTest();
  EXPECT_THROW(VoStrDup2("abc"), ExitCalled);
}

TEST(Strings, Searching) {
  const char* s = "hello world";
  // The earliest position wins, not the order of the set: 'o' is at 4, 'w' at 6.
  EXPECT_EQ(FindAnyOf(s, "ow"), s + 4);
  EXPECT_EQ(*FindAnyOf(s, "xyz"), 0);
  EXPECT_EQ(*FindAnyOf(nullptr, "a"), 0);
  const char* blanks = "   ";
  EXPECT_EQ(SkipAnyOf(blanks, " \t"), blanks + 3);
  EXPECT_EQ(SkipAnyOf("  x", " "), std::string("x"));
  EXPECT_EQ(FindText(s, "wor"), s + 6);
  EXPECT_EQ(FindText(s, ""), nullptr);
  EXPECT_EQ(FindText(nullptr, "a"), nullptr);
}

TEST(Strings, SubStr) {
  char text[] = "abcdef";
  EXPECT_EQ(Take(SubStr(text + 1, text + 4)), "bcd");
  // Equal pointers are a valid empty span, unlike the reversed pair below.
  EXPECT_EQ(Take(SubStr(text + 2, text + 2)), "");
  EXPECT_STREQ(text, "abcdef");
  ResetForTest();
  EXPECT_THROW(SubStr(text + 3, text + 1), ExitCalled);
}

}  // namespace
