/*
 * Checks macro modifiers, the part after the colon in a macro reference, from two sides: whole
 * references go through Expand, while SubstituteText, DecorateWords and ApplyFileParts are also
 * called directly. The fixture defines a few shared macros before each test, and a test adds
 * others of its own. Most tests walk a table of inputs and expected results, and print the input
 * when a row fails. Malformed modifiers are checked for both the text that still comes out and the
 * warning, and one that is fatal is checked by its exit code.
 */
#include "expand/modifiers.h"

#include <gtest/gtest.h>

#include <string>

#include "core/config.h"
#include "core/strings.h"
#include "core/symbols.h"
#include "core/targets.h"
#include "core/test_support.h"
#include "driver/startup.h"
#include "expand/expand.h"
#include "sys/os.h"

namespace {

class ModifiersTest : public testing::Test {
 protected:
  // The reset must come before the definitions: macros that one test adds, such as a changed
  // DIRBRKSTR, would otherwise reach the next test and alter how its paths are split.
  void SetUp() override {
    ResetRunState();
    InitBuiltinMacros(GetSwitchChar(), GetCwd());
    DefineMacroText("SRCS", "a.c b.c", 0);
    DefineMacroText("P", "src/main.c", 0);
    DefineMacroText("WORDS", "a b c", 0);
    DefineMacroText("SEP", ",", 0);
  }
};

TEST_F(ModifiersTest, Table) {
  // The three words have a directory and an extension, only an extension, and only a directory. A
  // word without the wanted part leaves no gap: :e gives ".c .c", with nothing for lib/z.
  DefineMacroText("MIXED", "x/y.c main.c  lib/z", 0);
  DefineMacroText("CASE", "AbC dE", 0);
  // An equals sign makes the modifier an old=new replacement even when it begins like an s edit:
  // in s/a=b/c/ the old text is s/a and the new text b/c/. Only the word ending in s/a changes;
  // s/ax stays.
  DefineMacroText("NAMES", "s/a s/ax", 0);
  DefineMacroText("OLD", ".c", 0);
  DefineMacroText("NEW", ".obj", 0);
  // The quoted part counts as one word and loses its quotes when the words are joined, so "+"
  // gives a+b c+d.
  DefineMacroText("Q", "a \"b c\" d", 0);
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"$(SRCS:.c=.o)", "a.o b.o"},
      {"$(SRCS:.c=)", "a b"},
      {"${SRCS:.c=.o}", "a.o b.o"},
      {"$(SRCS:$(OLD)=$(NEW))", "a.obj b.obj"},
      {"$(P:d)", "src/"},
      {"$(P:b)", "main"},
      {"$(P:e)", ".c"},
      {"$(P:f)", "main.c"},
      {"$(P:db)", "src/main"},
      {"$(P:de)", "src/.c"},
      {"$(P:DB)", "src/main"},
      {"$(P:dbe)", "src/main.c"},
      {"$(P:b:u)", "MAIN"},
      {"$(MIXED:d)", "x/ lib/"},
      {"$(MIXED:e)", ".c .c"},
      {"$(MIXED:b)", "y main z"},
      {"$(MIXED:f)", "y.c main.c z"},
      {"$(CASE:l)", "abc de"},
      {"$(CASE:u)", "ABC DE"},
      {"$(CASE:ul)", "abc de"},
      {"$(WORDS:s/b/B/)", "a B c"},
      {"$(P:s,/,\\,)", "src\\main.c"},
      {"$(SRCS:s/c/x/:u)", "A.X B.X"},
      {"$(SRCS:s/$(OLD)/$(NEW)/)", "a.obj b.obj"},
      {"$(NAMES:s/a=b/c/)", "b/c/ s/ax"},
      {"$(WORDS:t\"+\")", "a+b+c"},
      {"$(WORDS:T\"\")", "abc"},
      {"$(WORDS:t\"\\n\")", "a\nb\nc"},
      {"$(WORDS:t\"\\\"\")", "a\"b\"c"},
      {"$(WORDS:t$(SEP))", "a,b,c"},
      {"$(WORDS:t$(SEP):u)", "A,B,C"},
      {"$(WORDS:^\"-I\")", "-Ia -Ib -Ic"},
      {"$(SRCS:b:+\".o\")", "a.o b.o"},
      {"$(Q:t\"+\")", "a+b c+d"},
      {"$(P:b", "main"},
  };
  for (const Case& c : cases) EXPECT_EQ(Expand(c.text), c.expected) << "text: " << c.text;
}

TEST_F(ModifiersTest, InferredFileNames) {
  TargetCell* cell = MakeTargetCellFor("foo.c");
  // Only foo.c gets a file name that differs from its target name; bar.c has none, so :i leaves it
  // as it is.
  cell->file_name = DupStr("src/foo.c");
  DefineMacroText("FILES", "foo.c bar.c", 0);
  EXPECT_EQ(Expand("$(FILES:i)"), "src/foo.c bar.c");
  // The file name is substituted before the directory is taken, so foo.c gives src/, and bar.c,
  // without a directory, adds nothing.
  EXPECT_EQ(Expand("$(FILES:id)"), "src/");
}

// A rejected modifier does not stop the others: :bqe skips q and still applies b and e, and a bad
// edit before a second colon leaves :e to work on the full value.
TEST_F(ModifiersTest, Warnings) {
  struct Case {
    const char* text;
    const char* expected;
    // Null means that the expansion must stay silent.
    const char* warning;
  } cases[] = {
      {"$(P:bqe)", "main.c", "Illegal modifier in macro, ignored"},
      {"$(P:bs/a/b/)", "src/main.c", "Edit modifier must appear alone, ignored"},
      {"$(P:bs/a/b/:e)", ".c", "Edit modifier must appear alone, ignored"},
      {"$(P:s/a)", "src/main.c", "Syntax error in edit pattern, ignored"},
      {"$(P:s)", "src/main.c", "Syntax error in edit pattern, ignored"},
      {"$(WORDS:t+)", "a b c", "Separator must be a quoted string or macro expression"},
      {"$(WORDS:t$(SEP", "a b c", "Incomplete macro expression [$(SEP]"},
      {"$(WORDS:t$(SEP)", "a,b,c", nullptr},
      {"$(SRCS:.c=$(X)", "a$ b$", "Incomplete macro expression [$(X)]"},
      {"$(P:bt:e)", ".c", "Tokenize modifier must appear alone, ignored"},
  };
  for (const Case& c : cases) {
    std::string warnings;
    EXPECT_EQ(ExpandNoting(c.text, &warnings), c.expected) << c.text;
    // The whole captured text is compared, so a second, unexpected warning fails the row too.
    std::string expected = c.warning ? std::string("vorel:  Warning -- ") + c.warning + "\n" : "";
    EXPECT_EQ(warnings, expected) << c.text;
  }
}

TEST_F(ModifiersTest, SubstituteText) {
  struct Case {
    const char* value;
    const char* old_text;
    const char* new_text;
    // When set, only an occurrence at the end of a word is replaced: "aa" to "Z" turns aaa into
    // aZ. When clear, the scan goes from the left and gives Za. A tab ends a word here, but a
    // newline does not.
    bool word_ends;
    const char* expected;
  } cases[] = {
      {"a.c b.c.c x.cc", ".c", ".o", true, "a.o b.c.o x.cc"},
      {"a.c b.c.c x.cc", ".c", ".o", false, "a.o b.o.o x.oc"},
      {"a.c\tb.c", ".c", "", true, "a\tb"},
      {"a.c\nb.c", ".c", "", true, "a.c\nb"},
      {"aaa", "a", "bb", false, "bbbbbb"},
      // An occurrence that does not end a word does not hide one that does.
      {"b.c.c.c x.c.c", ".c.c", ".o", true, "b.c.o x.o"},
      {"aaa aaaa", "aa", "Z", true, "aZ aaZ"},
      {"aaa", "aa", "Z", false, "Za"},
  };
  for (const Case& c : cases) {
    char* r = SubstituteText(DupStr(c.value), c.old_text, c.new_text, true, c.word_ends);
    EXPECT_STREQ(r, c.expected) << c.value;
    FreeStr(r);
  }
  char* v = DupStr("abc");
  // With nothing to replace, the very pointer passed in comes back, so v is still the test's to
  // free, once, after both calls.
  EXPECT_EQ(SubstituteText(v, "", "x", false, false), v);
  EXPECT_EQ(SubstituteText(v, "q", "x", false, false), v);
  FreeStr(v);
}

TEST_F(ModifiersTest, DecorateWords) {
  struct Case {
    const char* value;
    const char* text;
    // Selects the placement of text: t puts it between words, ^ before each and + after each.
    // Blanks around the words and empty quoted words are dropped, so a lone word gets no
    // separator.
    char letter;
    // Turns escapes in text into characters: backslash and t become a tab when set, and stay two
    // characters when clear.
    bool decode;
    const char* expected;
  } cases[] = {
      {"  a   b  ", " ", 't', false, "a b"},
      {"  a  ", "+", 't', false, "a"},
      {"", "+", 't', false, ""},
      {"a \"b c\" \"\" d", "+", 't', false, "a+b c+d"},
      {"x y", "\\t", 't', true, "x\ty"},
      {"x y", "\\t", 't', false, "x\\ty"},
      {"d1 d2", "-I", '^', false, "-Id1 -Id2"},
      {"a b", ".o", '+', false, "a.o b.o"},
  };
  for (const Case& c : cases) {
    char* r = DecorateWords(DupStr(c.value), c.text, c.letter, c.decode);
    EXPECT_STREQ(r, c.expected) << c.value;
    FreeStr(r);
  }
}

TEST_F(ModifiersTest, FilePartsKeepLeadingBlankAndSplitAtDirBrkStr) {
  // Only "/" by default: a colon or a backslash belongs to the name.
  char* r = ApplyFileParts(MODIFIER_BASE, DupStr(" c:foo.c a\\b.h x/"));
  EXPECT_STREQ(r, " c:foo a\\b /");
  FreeStr(r);
  // The new separators take effect at the next call: c:foo.c now splits at the colon and gives
  // foo, and a\b.h splits at the backslash and gives b.
  DefineMacroText("DIRBRKSTR", "/\\:", MACRO_FINAL);
  r = ApplyFileParts(MODIFIER_BASE, DupStr(" c:foo.c a\\b.h x/"));
  EXPECT_STREQ(r, " foo b /");
  FreeStr(r);
}

using ModifiersDeathTest = ModifiersTest;

// EXPECT_EXIT runs the expansion in a child process, so the fatal exit ends that process and not
// the test run; the pattern is matched against its stderr and fixes the order of the three
// messages.
TEST_F(ModifiersDeathTest, UnterminatedSeparatorIsFatal) {
  // After the tokenize warning the quote is an illegal letter and the plus
  // sign starts a word modifier whose quote never closes.
  EXPECT_EXIT(Expand("$(WORDS:bt\"+\")"), testing::ExitedWithCode(255),
              "Tokenize modifier must appear alone, ignored\n.*Illegal modifier in macro, "
              "ignored\n.*Error -- Unterminated separator string");
}

}  // namespace
