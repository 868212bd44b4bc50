#include "reader/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/symbols.h"
#include "reader/reader_test_util.h"

namespace {

using reader_test::Capture;
using reader_test::LogicalLines;
using V = std::vector<std::string>;

class LineReader : public ::testing::Test {
 protected:
  void SetUp() override { reader_test::ResetReader(); }
  void TearDown() override { reader_test::ResetReader(); }
};

TEST_F(LineReader, JoinsCutsAndNormalises) {
  struct Case {
    std::string text;
    V expected;
  } cases[] = {
      {"a \\\nb\n", {"a \\\nb"}},
      {"a \\\\\nb\n", {"a \\", "b"}},
      {"a\n# only a comment\nb\n", {"a", "b"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"# comment \\\ndropped whole\nb\n", {"b"}},
      {"a = 1 # comment \\\ndropped whole\nb = 2\n", {"a = 1 ", "b = 2"}},
      {"x = a\\#b\n", {"x = a#b"}},
      {"x = a\\#b\\#c # d\n", {"x = a#b#c "}},
      {"\\# x\n", {"# x"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\x1a\nb\n", {"a", "b"}},
      {"a\nb\x1a\x1a", {"a", "b"}},
      {"a\nlast", {"a", "last"}},
      // A line still being continued at the end of the file is dropped.
      {"a\nb \\\n", {"a"}},
      // A NUL ends the line's text; the line after it is read as usual.
      {std::string("a = b\0c \\\nd\n", 12), {"a = b", "d"}},
      {std::string("\0\0\0\nd", 5), {"", "d"}},
      // Binary junk without any newline is one line, with no crash.
      {std::string("\x01\xff\xfe\x80", 4), {"\x01\xff\xfe\x80"}},
  };
  for (const Case& c : cases) EXPECT_EQ(LogicalLines(c.text), c.expected) << c.text;
}

TEST_F(LineReader, HashInRecipeLines) {
  // After a rule, "#" is text in a recipe line and starts a comment in any
  // other line, escape or not; -c puts the escape rule back everywhere.
  ParserState = 1;
  EXPECT_EQ(LogicalLines("\techo a#b \\#c\nx = 1 \\# y\n"), (V{"\techo a#b \\#c", "x = 1 \\"}));
  NonStdComments = true;
  EXPECT_EQ(LogicalLines("\techo a\\#b # c\n"), V{"\techo a#b "});
  NonStdComments = false;
  ParserState = 0;
  EXPECT_EQ(LogicalLines("\techo a # c\n"), V{"\techo a "});
}

TEST_F(LineReader, CountsPhysicalLines) {
  std::string path = reader_test::WriteFile("count.mk", "a \\\nb\n\n# c\nd\n");
  FILE* f = Openfile(path.c_str(), false, true);
  ASSERT_EQ(ReadLogicalLine(LineBuffer, f), 0);
  EXPECT_EQ(LineNumber, 2);
  ASSERT_EQ(ReadLogicalLine(LineBuffer, f), 0);
  EXPECT_EQ(LineNumber, 3);
  ASSERT_EQ(ReadLogicalLine(LineBuffer, f), 0);
  EXPECT_STREQ(LineBuffer, "d");
  EXPECT_EQ(LineNumber, 5);
  EXPECT_EQ(ReadLogicalLine(LineBuffer, f), 1);
  PopInputFile();
}

TEST_F(LineReader, LineLengthLimit) {
  // The buffer holds MaxLineLength bytes: a line of size-2 characters and its
  // newline fits, one more character does not, whatever ends the line.
  const size_t size = static_cast<size_t>(MaxLineLength);
  std::string fits(size - 2, 'x');
  std::string too_long(size - 1, 'x');
  struct Case {
    std::string text;
    bool fatal;
  } cases[] = {
      {fits + "\nb\n", false},
      {fits, false},
      {too_long + "\nb\n", true},
      {too_long, true},
      {std::string(1 << 20, 'x') + "\n", true},
      // A comment line that does not fit is refused too: its tail must not
      // come back as a line of its own.
      {"# " + std::string(size * 3, 'c') + "\nb\n", true},
      // So is a continued line that fills the buffer exactly.
      {std::string(size / 2, 'x') + " \\\n" + std::string(size - 1 - size / 2 - 6, 'y') +
           " \\\nz\n",
       true},
  };
  for (const Case& c : cases) {
    reader_test::Outcome o = Capture([&] { LogicalLines(c.text); });
    if (c.fatal) {
      EXPECT_EQ(o.status, 255) << c.text.size();
      EXPECT_NE(o.err.find("Error -- Input line too long, increase MAXLINELENGTH\n"),
                std::string::npos)
          << o.err;
    } else {
      EXPECT_EQ(o.status, -1) << c.text.size() << o.err;
    }
    reader_test::ResetReader();
  }
}

TEST_F(LineReader, SmallMaxLineLengthStillGives512Bytes) {
  DefineMacroText("MAXLINELENGTH", "100", MACRO_FINAL);
  EXPECT_EQ(MaxLineLength, 512);
  EXPECT_EQ(LogicalLines(std::string(510, 'x') + "\n"), V{std::string(510, 'x')});
  EXPECT_EQ(Capture([] { LogicalLines(std::string(511, 'x') + "\n"); }).status, 255);
}

TEST_F(LineReader, InMemoryLines) {
  static const char* const lines[] = {"A=1", "no equals", "~X=1", "B = 2", nullptr};
  InMemoryLines = lines;
  auto read_all = [] {
    V out;
    while (ReadLogicalLine(LineBuffer, nullptr) == 0) out.push_back(LineBuffer);
    return out;
  };
  EXPECT_EQ(read_all(), (V{"A=1", "no equals", "~X=1", "B = 2"}));
  // The position went back to the start when the array was used up.
  EnvImporting = true;
  EXPECT_EQ(read_all(), (V{"A=1", "B = 2"}));
  // An environment string too long for the buffer is passed over, not cut.
  std::string huge = "BIG=" + std::string(5000, 'v');
  const char* const env[] = {huge.c_str(), "C=3", nullptr};
  InMemoryLines = env;
  EXPECT_EQ(read_all(), V{"C=3"});
  EnvImporting = false;
  EXPECT_EQ(Capture(read_all).status, 255);
}

TEST_F(LineReader, IgnoreRemainderEndsTheInput) {
  std::string path = reader_test::WriteFile("exit.mk", "a\nb\n");
  FILE* f = Openfile(path.c_str(), false, true);
  ASSERT_EQ(ReadLogicalLine(LineBuffer, f), 0);
  IgnoreRemainder = 1;
  Verbosity = VERBOSE_MAKE;
  reader_test::Outcome o = Capture([&] { EXPECT_EQ(ReadLogicalLine(LineBuffer, f), 1); });
  EXPECT_EQ(IgnoreRemainder, 0);
  EXPECT_EQ(o.err,
            "vorel:  " + path + ":  line 1:  Warning -- Ignoring remainder of file " + path + "\n");
  PopInputFile();
}

TEST(ClassifyDirective, Words) {
  struct Case {
    const char* word;
    int kind;
  } cases[] = {
      {".IF", DIRECTIVE_IF},
      {".ELSE", DIRECTIVE_ELSE},
      {".END", DIRECTIVE_END},
      {".ENDIF", DIRECTIVE_END},
      {".ELIF", DIRECTIVE_ELIF},
      {".if", 0},
      {".IFX", 0},
      {".", 0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifyDirective(c.word), c.kind) << c.word;
}

TEST_F(LineReader, CutCommentMovesTheEndMarker) {
  char text[] = "a\\#b\\#c";
  char* end = text + sizeof text - 1;
  EXPECT_EQ(CutComment(text, &end, false), nullptr);
  EXPECT_STREQ(text, "a#b#c");
  EXPECT_EQ(end, text + 5);
  char cut[] = "x # y";
  end = cut + sizeof cut - 1;
  EXPECT_EQ(CutComment(cut, &end, false), cut + 2);
  EXPECT_STREQ(cut, "x ");
}

}  // namespace
