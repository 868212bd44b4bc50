/*
 * Checks the expansion engine, mostly by running tables of input texts and comparing the string,
 * end position or bracket position that comes back. The fixture gives each test its builtin macros
 * and a cleared ExpandingCondition, and the test then defines the macros its texts refer to. Some
 * tests expand whole texts; others call the word, reference, bracket, escape and brace helpers
 * directly. The later tests cover macros redefined during their own expansion, a very long word
 * list, a circular definition, and brackets left open or mixed.
 */
#include "expand/expand.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/config.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/symbols.h"
#include "core/test_support.h"
#include "driver/startup.h"
#include "sys/os.h"

namespace {

class ExpandTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetRunState();
    InitBuiltinMacros(GetSwitchChar(), GetCwd());
    ExpandingCondition = false;
  }
  // The flag is a global, so it is cleared here too, in case a test ends with it still set.
  void TearDown() override { ExpandingCondition = false; }

  // With flags left at 0, references in value are expanded when the macro is used. With
  // MACRO_FINAL the value is returned as it stands, which is why $(FINAL) below gives the text
  // $(X).
  static void Def(const char* name, const char* value, uint16_t flags = 0) {
    DefineMacroText(name, value, flags);
  }
};

// A brace group is a list only if no blank follows its opening bracket: x{  a} stays as written,
// while x{$(E)  a b} gives xa xb although $(E) expands to nothing. In $(A$(B)) the inner reference
// gives 1, so the macro looked up is A1.
TEST_F(ExpandTest, Table) {
  Def("X", "1");
  Def("B", "1");
  Def("A1", "yes");
  Def("TWO", "$(X) $(X)");
  Def("LIST", "p q");
  Def("FINAL", "$(X)", MACRO_FINAL);
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"", ""},
      {"   ", "   "},
      {" \ta  b\n c ", " \ta  b\n c "},
      {"$$", "$"},
      {"a$$b", "a$b"},
      {"a$", "a"},
      {"a$ b", "a b"},
      {"a$\tb", "a\tb"},
      {"$x", ""},
      {"$X$X", "11"},
      {"$(X)", "1"},
      {"${X}", "1"},
      {"<$(X)>", "<1>"},
      {"$(undefined)x", "x"},
      {"$(A$(B))", "yes"},
      {"${A${B}}", "yes"},
      {"$(TWO)", "1 1"},
      {"$(FINAL)", "$(X)"},
      {"$()", ""},
      // An incomplete reference names the macro "(" and the rest is text.
      {"$(abc", "abc"},
      {"a $(X", "a X"},
      // Brace lists.
      {"a{b c}d", "abd acd"},
      {"x{1 2}{p q}", "x1p x1q x2p x2q"},
      {"x{a b}{\"\" .o}", "xa xa.o xb xb.o"},
      {"{a b}", "a b"},
      {"x{$(X) 2}", "x1 x2"},
      {"x{$(LIST)}", "xp xq"},
      {"x{$(E)  a b}", "xa xb"},
      {"pre{a b}$(LIST)", "preap preaq prebp prebq"},
      {"x{  a}", "x{  a}"},
      {"$(X){a b}.c", "1a.c 1b.c"},
      {"x{a ${X}}", "xa x1"},
      {"a{{b}}", "a{b}"},
      {"a{ b}", "a{ b}"},
      {"a{b c", "a{b c"},
      {"a}b", "a}b"},
      {"a{", "a{"},
  };
  for (const Case& c : cases) EXPECT_EQ(Expand(c.text), c.expected) << "text: " << c.text;
}

TEST_F(ExpandTest, NullTextIsEmpty) { EXPECT_EQ(Expand(nullptr), ""); }

// Without evaluation $(X) yields its name X, but $$ still becomes a single dollar sign, and both
// calls must stop at the same blank.
TEST_F(ExpandTest, ExpandWordStopsAtBlankAndCanLeaveReferencesUnevaluated) {
  Def("X", "1");
  const char* text = "a$(X)b$$ rest";
  const char* end = nullptr;
  char* w = ExpandWord(text, &end, true);
  EXPECT_STREQ(w, "a1b$");
  EXPECT_STREQ(end, " rest");
  FreeStr(w);
  w = ExpandWord(text, &end, false);
  EXPECT_STREQ(w, "aXb$");
  EXPECT_STREQ(end, " rest");
  FreeStr(w);
}

// Only the bracket kind that opened the reference counts, so {a(b}c ends after 5 characters. An
// unclosed (abc takes just the bracket, and a blank after the dollar sign is not consumed.
TEST_F(ExpandTest, ExpandReferenceEnd) {
  struct Case {
    const char* text;  // after the dollar sign
    size_t end;
  } cases[] = {
      {"(a(b)c)d", 7}, {"{a}b", 3}, {"{a(b}c", 5}, {"xyz", 1},    {"$x", 1},
      {" x", 0},       {"", 0},     {"(abc", 1},   {"(a:b)c", 5},
  };
  for (const Case& c : cases) {
    const char* end = nullptr;
    FreeStr(ExpandReference(c.text, &end, true));
    EXPECT_EQ(static_cast<size_t>(end - c.text), c.end) << c.text;
  }
}

// With closer 0 and no bracket at the start, one character is passed, so x gives 1. In a{)}) the
// parenthesis at 2 lies inside the curly brackets, so the match is at 4.
TEST_F(ExpandTest, FindCloser) {
  struct Case {
    const char* text;
    char closer;
    size_t pos;
    bool found;
  } cases[] = {
      {"(a(b)c)d", 0, 7, true}, {"{a(b)}x", 0, 6, true}, {"x", 0, 1, true},
      {"(abc", 0, 4, false},    {"a)b", ')', 1, true},   {"(a)b)", ')', 4, true},
      {"a{)})", ')', 4, true},  {"(a)", ')', 3, false},  {"", ')', 0, false},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected value, so a call that never sets it fails the check.
    bool found = !c.found;
    const char* p = FindCloser(c.text, c.closer, &found);
    EXPECT_EQ(static_cast<size_t>(p - c.text), c.pos) << c.text;
    EXPECT_EQ(found, c.found) << c.text;
  }
}

// At most three digits are read and the low byte is kept: 777 octal is 511, which gives 0xff, and
// the fourth 7 stays as text. The digit 8 is accepted as well, so \18 is 1*8+8 = 16.
TEST_F(ExpandTest, DecodeEscape) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"\\n", "\n"},
      {"\\t", "\t"},
      {"\\\"", "\""},
      {"\\\\n", "\\n"},
      {"\\a\\b\\f\\r\\v", "\a\b\f\r\v"},
      {"\\101x", "Ax"},
      {"\\18", "\x10"},
      {"\\7777",
       "\xff"
       "7"},
      {"\\q", "\\q"},
      {"a\\", "a\\"},
  };
  for (const Case& c : cases) {
    std::string one = c.text;
    // The length is taken again on each pass because decoding shortens the text. Moving on past
    // the decoded byte keeps a backslash made from a pair from starting another escape.
    for (size_t i = 0; i < std::strlen(one.c_str()); ++i)
      if (one[i] == '\\') DecodeEscape(&one[i]);
    EXPECT_STREQ(one.c_str(), c.expected) << c.text;
    std::string all = c.text;
    DecodeEscapes(all.data());
    EXPECT_STREQ(all.c_str(), c.expected) << c.text;
  }
  // Checked byte by byte, since the decoded NUL would end a string comparison at once.
  std::string nul = "\\0x";
  DecodeEscape(nul.data());
  EXPECT_EQ(nul[0], 0);
  EXPECT_EQ(nul[1], 'x');
}

TEST_F(ExpandTest, NoEscapeCharacterWhenPrefixEmpty) {
  DefineMacroText(".ESCAPE_PREFIX", "", MACRO_FINAL);
  std::string buf = "\\n";
  DecodeEscape(buf.data());
  EXPECT_STREQ(buf.c_str(), "\\n");
  DefineMacroText(".ESCAPE_PREFIX", "~", MACRO_FINAL);
  buf = "~t\\t";
  DecodeEscapes(buf.data());
  EXPECT_STREQ(buf.c_str(), "\t\\t");
}

TEST_F(ExpandTest, CrossWords) {
  struct Case {
    const char* a;
    const char* b;
    const char* expected;
  } cases[] = {
      {"a b", "1 2", "a1 a2 b1 b2"},
      {"a b", "\"\" .o", "a a.o b b.o"},
      {"", "x y", "x y"},
      {"x y", nullptr, "x y"},
  };
  for (const Case& c : cases) {
    // CrossWords frees both arguments, so it gets copies, and only the result is freed here.
    char* r = CrossWords(DupStr(c.a), DupStr(c.b));
    EXPECT_STREQ(r, c.expected) << c.a << " x " << (c.b ? c.b : "null");
    FreeStr(r);
  }
}

// The brackets of ${X} are stepped over and {b} is balanced, so the last bracket closes the group.
// In a {b} the only closer belongs to the inner group, which leaves the outer one open.
TEST_F(ExpandTest, ScanBraceGroupIgnoresBracesOfReferences) {
  const char* text = "a ${X} {b} c}d";
  const char* close = ScanBraceGroup(text);
  ASSERT_NE(close, nullptr);
  EXPECT_STREQ(close, "}d");
  EXPECT_EQ(ScanBraceGroup("a {b}"), nullptr);
  EXPECT_EQ(ScanBraceGroup("a ${b"), nullptr);
}

// The run with the condition flag set comes first, because a mark left by a normal expansion would
// still be there to fail the check. Y is marked through the value of X.
TEST_F(ExpandTest, ReferenceMarksMacroUnlessInCondition) {
  Def("X", "$(Y)");
  Def("Y", "1");
  ExpandingCondition = true;
  EXPECT_EQ(Expand("$(X)"), "1");
  EXPECT_FALSE(GetSymbol("X", MacroTable, false)->flags & MACRO_REFERENCED);
  ExpandingCondition = false;
  EXPECT_EQ(Expand("$(X)"), "1");
  EXPECT_TRUE(GetSymbol("X", MacroTable, false)->flags & MACRO_REFERENCED);
  EXPECT_TRUE(GetSymbol("Y", MacroTable, false)->flags & MACRO_REFERENCED);
  EXPECT_FALSE(GetSymbol("X", MacroTable, false)->flags & MACRO_EXPANDING);
}

// The assign function yields the name of the macro it set, so the first expansion finishes the old
// text with X in the middle, and only the next one sees the new value.
TEST_F(ExpandTest, MacroRedefinedWhileItsValueIsExpanded) {
  // The value being scanned is freed by the redefinition.
  Def("X", "a $(assign X = changed) b");
  EXPECT_EQ(Expand("$(X)"), "a X b");
  EXPECT_EQ(Expand("$(X)"), "changed");
  // So may the value a caller hands over directly, as the state file name
  // is expanded from its macro's stored (final) value.
  Def("S", "$(assign S := other)-tail-of-the-value", MACRO_FINAL);
  EXPECT_EQ(Expand(GetSymbol("S", MacroTable, false)->value), "S-tail-of-the-value");
  EXPECT_EQ(Expand("$(S)"), "other");
}

// Work that grew with the square of the 200,000 words would show up as a very long run. The
// modifiers turn dir/file0.c into file0.o.
TEST_F(ExpandTest, LongWordListsStayLinear) {
  std::string value;
  for (int i = 0; i < 200000; ++i) value += "dir/file" + std::to_string(i) + ".c ";
  Def("BIG", value.c_str());
  Def("REF", "$(BIG)");
  std::string expected;
  for (int i = 0; i < 200000; ++i) expected += (i ? " file" : "file") + std::to_string(i) + ".o";
  EXPECT_EQ(Expand("$(REF:b:+\".o\")"), expected);
}

using ExpandDeathTest = ExpandTest;

TEST_F(ExpandDeathTest, CircularMacroIsFatal) {
  Def("X", "a $(Y)");
  Def("Y", "$(X)");
  // The expansion ends the process, so it runs in a child process, whose exit code and error text
  // are matched.
  EXPECT_EXIT(Expand("$(X)"), testing::ExitedWithCode(255),
              "vorel:  Error -- Detected circular macro \\[X\\]");
}

}  // namespace

namespace {

// Names are expanded where they stand inside the copy being expanded, and
// one scan of a reference remembers where the references inside it end.
// These texts end a reference early, leave one open or mix the two kinds of
// bracket, where a remembered end would be wrong if it outlived the text it
// was found in.
TEST_F(ExpandTest, NestedNamesReadInPlace) {
  // The values chain: c gives a, and a gives A. So $($(c)) is A, while one more level asks for the
  // undefined macro A and gives nothing.
  Def("a", "A");
  Def("b", "B");
  Def("c", "a");
  Def("AB", "ab");
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"$(x$(c)z)", ""},
      {"$($(c)", "a"},
      {"$($(c))", "A"},
      {"$(a${b)}", "}"},
      {"${a$(b}c)}", "c)}"},
      {"$($(c):s/a/b/)", "A"},
      {"$($($(c)))", ""},
      {"$(a $(b)", "a B"},
      {"${${c}}x${", "Ax"},
      {"$(eq,$(a),$(b$(c)) yes no)", "no"},
      {"$(eq,$(a$(b),x y z", "eq,aB,x y z"},
      {"$(strip $(a) $(b) $($(c)))", "A B A"},
      {"$($(c)$(c)) $($(c)) $(A$(b))", " A ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(Expand(c.text), c.expected) << c.text;
}

}  // namespace
