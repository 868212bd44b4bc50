/*
 * Runs makefile text and in-memory line arrays through ParseInput, then checks the macro table,
 * the include depth, the stderr text and the exit status. ParseText goes by way of a real file, so
 * comments, continuations and conditionals are handled, while a null file makes the parser take
 * InMemoryLines as they are. Parser state, pending rule and settings are globals, so the fixture
 * resets them around each test.
 */
#include "reader/parser.h"

#include <gtest/gtest.h>

#include <string>

#include "core/symbols.h"
#include "core/targets.h"
#include "reader/reader_test_util.h"

namespace {

using reader_test::Capture;
using reader_test::ParseText;

class Parser : public ::testing::Test {
 protected:
  void SetUp() override { reader_test::ResetReader(); }
  void TearDown() override { reader_test::ResetReader(); }
  std::string Value(const char* name) {
    SymbolEntry* e = GetSymbol(name, MacroTable, false);
    // A missing entry and an entry without a value give different marks, so a test can tell them
    // apart.
    if (e == nullptr) return "<undefined>";
    return e->value != nullptr ? e->value : "<empty>";
  }
};

TEST_F(Parser, MacroLinesCommentsAndConditionals) {
  ParseText(
      "# a makefile\n"
      "A = 1\n"
      "\n"
      "B = two \\\n"
      "    lines # and a comment\n"
      ".IF $(NOT_EXPANDED_YET) == x\n"
      "C = wrong\n"
      ".ELSE\n"
      "  C = right\n"
      ".END\n"
      "D = a\\#b\n");
  EXPECT_EQ(Value("A"), "1");
  // Five blanks: the one before the backslash and the four that indent the continuation. The blank
  // ahead of the comment is dropped.
  EXPECT_EQ(Value("B"), "two     lines");
  EXPECT_EQ(Value("C"), "right");
  EXPECT_EQ(Value("D"), "a#b");
  EXPECT_EQ(IncludeDepth(), 0) << "the parse pops its file";
  EXPECT_EQ(Value("INCDEPTH"), "0");
}

TEST_F(Parser, IncludeMacrosWhileReading) {
  std::string path = reader_test::WriteFile("m.mk", "");
  FILE* f = Openfile(path.c_str(), false, true);
  EXPECT_EQ(Value("INCDEPTH"), "1");
  EXPECT_EQ(Value("INCFILENAME"), path);
  ParseInput(f);
  EXPECT_EQ(Value("INCDEPTH"), "0");
  EXPECT_EQ(Value("INCFILENAME"), "<empty>");
}

TEST_F(Parser, NeitherMacroNorRule) {
  std::string path = testing::TempDir() + "makefile.mk";
  reader_test::Outcome o = Capture([] { ParseText("A = 1\n\n  \t\nthis is no statement\n"); });
  EXPECT_EQ(o.status, 255);
  EXPECT_EQ(o.err, "vorel:  " + path +
                       ":  line 4:  Error -- Expecting macro or rule defn, found neither\n");
  // The error leaves ParseInput by an exception, ahead of its own PopInputFile call, so depth 0
  // here shows that ending the run empties the include stack too.
  EXPECT_EQ(IncludeDepth(), 0);
}

TEST_F(Parser, ErrorsGoOnWithTheNextLineUnderKeepGoing) {
  KeepGoing = true;
  reader_test::Outcome o = Capture([] { ParseText("= 1\nA = 2\n"); });
  // -1 means the run was not ended: under KeepGoing the error is only printed, and the loop reads
  // the next line.
  EXPECT_EQ(o.status, -1);
  EXPECT_EQ(o.err,
            "vorel:  " + testing::TempDir() + "makefile.mk:  line 1:  Error -- No macro name\n");
  EXPECT_EQ(Value("A"), "2");
}

TEST_F(Parser, MaxLineLengthReplacesTheBufferMidParse) {
  std::string long_value(3000, 'v');
  ParseText("MAXLINELENGTH := 4000\nL = " + long_value + "\nM = 1\n");
  EXPECT_EQ(MaxLineLength, 4002);
  EXPECT_EQ(Value("L"), long_value);
  EXPECT_EQ(Value("M"), "1");
}

TEST_F(Parser, InMemoryLinesGetNoLineProcessing) {
  static const char* const lines[] = {"A = 1 # kept", ".IF", "B = 2", nullptr};
  InMemoryLines = lines;
  reader_test::Outcome o = Capture([] { ParseInput(nullptr); });
  EXPECT_EQ(Value("A"), "1 # kept");
  EXPECT_EQ(o.err, "vorel:  Error -- Expecting macro or rule defn, found neither\n");
}

TEST_F(Parser, EnvironmentStringsKeepTheirValues) {
  // ImportEnvironment is bypassed, so its IsImportable filter does not drop "~X=1" beforehand; the
  // entry has to be refused during the parse itself.
  static const char* const env[] = {"HOME=/home/u", "SPACED=  a b  ", "ODD",
                                    "~X=1",         "MAKEFLAGS=",     nullptr};
  InMemoryLines = env;
  EnvImporting = true;
  ParseInput(nullptr);
  EnvImporting = false;
  EXPECT_EQ(Value("HOME"), "/home/u");
  EXPECT_EQ(Value("SPACED"), "  a b  ");
  EXPECT_EQ(Value("ODD"), "<undefined>");
  EXPECT_EQ(Value("~X"), "<undefined>");
}

TEST_F(Parser, IncludeWordIsRewrittenOnlyAtTheStart) {
  // Only "include" and a blank at the first character become ".INCLUDE:".
  ParseText(" include = 1\ninclude=2\n");
  // Both lines define the macro: the first starts with a blank, and in the second the character
  // after the word is '=', so 2 replaces 1.
  EXPECT_EQ(Value("include"), "2");
  EXPECT_EQ(Value(".INCLUDE"), "<undefined>");
}

TEST_F(Parser, GroupStart) {
  struct Case {
    const char* line;
    bool opens;
    uint32_t attrs;  // added to the pending rule
  } cases[] = {
      {"[", true, 0},
      {"\t[ anything", true, 0},
      {"@[", true, ATTR_SILENT},
      {" - @ [", true, ATTR_SILENT | ATTR_IGNORE},
      {"+%[", true, ATTR_USESHELL | ATTR_SWAP},
      {"\techo [", false, 0},
      {"x[", false, 0},
      {"]", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    // IsGroupStart only adds bits, so those left by the case before must be cleared.
    Pending.attrs = 0;
    EXPECT_EQ(IsGroupStart(c.line), c.opens) << c.line;
    EXPECT_EQ(Pending.attrs, c.attrs) << c.line;
  }
  Pending.attrs = ATTR_IGNOREGROUP;
  EXPECT_FALSE(IsGroupStart("["));
  Pending.attrs = 0;
  GlobalAttributes |= ATTR_IGNOREGROUP;
  EXPECT_FALSE(IsGroupStart("@["));
  // The attribute is tested before the prefixes are looked at, so the '@' adds no ATTR_SILENT.
  EXPECT_EQ(Pending.attrs, 0u);
}

}  // namespace
