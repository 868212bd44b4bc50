/*
 * Checks conditional directives at two depths: expressions go straight to EvalCondition through a
 * token cursor, while whole texts go through the line reader and are judged by the lines that
 * survive. The count of open levels is global, so the fixture resets the reader around each test,
 * and balanced texts must bring IfDepth back to 0. Misplaced or too deeply nested directives are
 * fatal, so those runs are captured and their exit status and exact message compared.
 */
#include "reader/conditional.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/tokenizer.h"
#include "reader/reader_test_util.h"

namespace {

using reader_test::Capture;
using reader_test::LogicalLines;
using V = std::vector<std::string>;

class Conditionals : public ::testing::Test {
 protected:
  void SetUp() override { reader_test::ResetReader(); }
  void TearDown() override { reader_test::ResetReader(); }
};

// An operand missing on one side makes the two unequal: "a ==" gives 0, and "!= a" negates that to
// 1. With both missing they are equal.
TEST_F(Conditionals, Expressions) {
  struct Case {
    const char* expression;
    int result;
  } cases[] = {
      {"", 0},
      {"   \t ", 0},
      {"x", 1},
      {"0", 1},  // any text is true
      {"a == a", 1},
      {"a==a", 1},
      {"  a   ==   a  ", 1},
      {"a == a b", 0},
      {"a == A", 0},  // case matters
      {"==", 1},      // both operands absent
      {"a ==", 0},
      {"== a", 0},
      {"x != y", 1},
      {"x != x", 0},
      {"!= a", 1},
      {"x != y == y", 0},  // "==" is taken first: "x != y" against "y"
      {"\"a\" == a", 0},   // quotes are ordinary characters
      {"\"a b\" == \"a b\"", 1},
  };
  for (const Case& c : cases) {
    // The cursor is given a writable buffer that must live through the evaluation, and the table
    // holds literals.
    std::string text = c.expression;
    TokenCursor cursor;
    StartTokens(&cursor, text.data());
    EXPECT_EQ(EvalCondition(&cursor), c.result) << "[" << c.expression << "]";
  }
}

TEST_F(Conditionals, BranchesKeptAndDropped) {
  struct Case {
    const char* text;
    V kept;
  } cases[] = {
      {".IF\na\n.END\nb\n", {"b"}},
      {".IF x\na\n.END\nb\n", {"a", "b"}},
      {".IF\na\n.ELSE\nb\n.END\n", {"b"}},
      {".IF x\na\n.ELSE\nb\n.ENDIF\n", {"a"}},
      {".IF\na\n.ELIF 1\nb\n.ELIF 1\nc\n.ELSE\nd\n.END\n", {"b"}},
      {".IF\na\n.ELIF\nb\n.ELSE\nd\n.END\n", {"d"}},
      {".IF 1\na\n.ELIF 1\nb\n.ELSE\nd\n.END\n", {"a"}},
      // A nested .IF in a dropped branch drops all of its branches.
      {".IF\n.IF 1\na\n.ELSE\nb\n.END\n.END\nc\n", {"c"}},
      {".IF 1\n.IF\na\n.ELSE\nb\n.END\n.END\n", {"b"}},
      // Directives are seen after leading white space; the rest of .ELSE
      // and .END lines is ignored.
      {"\t.IF\n  a\n  .ELSE junk\n  b\n\t.END junk\n", {"  b"}},
      // Lower case is no directive.
      {".if x\n", {".if x"}},
      // A dropped line is read in full: its continuation hides the .END.
      {".IF\na \\\n.END\n.END\nb\n", {"b"}},
      {".IF\n# c \\\n.END\n.END\nb\n", {"b"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LogicalLines(c.text), c.kept) << c.text;
    // A level left open here would decide which lines the next row keeps.
    EXPECT_EQ(IfDepth, 0) << c.text;
  }
}

TEST_F(Conditionals, LevelsSpanFiles) {
  // The empty condition leaves a dropped level open at the end of the text, so the next text
  // starts inside it: b is lost and .ELSE starts keeping at c.
  EXPECT_EQ(LogicalLines(".IF\na\n"), V{});
  EXPECT_EQ(IfDepth, 1);
  EXPECT_EQ(LogicalLines("b\n.ELSE\nc\n.END\nd\n"), (V{"c", "d"}));
  EXPECT_EQ(IfDepth, 0);
}

TEST_F(Conditionals, Misplacements) {
  struct Case {
    const char* text;
    const char* message;
    int line;
  } cases[] = {
      {"a\n.ELSE\n", ".ELSE without .IF", 2},
      {".IF 1\n.ELSE\n.ELSE\n", "Missing .IF or .ELIF before .ELSE", 3},
      {".END\n", "Unmatched .END[IF]", 1},
      {".IF\n.END\n.ENDIF\n", "Unmatched .END[IF]", 3},
      {".ELIF 1\n", ".ELIF without a preceeding .IF", 1},
      {".IF 1\n.ELSE\n.ELIF 1\n", ".ELIF without a preceeding .IF", 3},
  };
  for (const Case& c : cases) {
    std::string path = reader_test::WriteFile("bad.mk", c.text);
    reader_test::Outcome o = Capture([&] {
      FILE* f = Openfile(path.c_str(), false, true);
      while (ReadLogicalLine(LineBuffer, f) == 0) {
      }
    });
    EXPECT_EQ(o.status, 255) << c.text;
    EXPECT_EQ(o.err, "vorel:  " + path + ":  line " + std::to_string(c.line) + ":  Error -- " +
                         c.message + "\n")
        << c.text;
    // Some rows stop with an .IF still open, which must not carry over into the next row.
    reader_test::ResetReader();
  }
}

TEST_F(Conditionals, NestingLimit) {
  // Nineteen levels just fit, since an .IF is refused only when IfDepth is already 19.
  std::string nineteen;
  for (int i = 0; i < kMaxIfDepth; ++i) nineteen += ".IF 1\n";
  std::string closing;
  for (int i = 0; i < kMaxIfDepth; ++i) closing += ".END\n";
  EXPECT_EQ(LogicalLines(nineteen + "in\n" + closing), V{"in"});

  std::string deep;
  for (int i = 0; i < 10000; ++i) deep += ".IF 1\n";
  reader_test::Outcome o = Capture([&] { LogicalLines(deep); });
  EXPECT_EQ(o.status, 255);
  EXPECT_EQ(o.err, "vorel:  " + testing::TempDir() +
                       "lines.mk:  line 20:  Error -- .IF .ELSE ... .END nesting too deep\n");
}

}  // namespace
