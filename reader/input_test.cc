/*
 * Exercises the include stack with real files in the test directory: the position and macros after
 * a push and a pop, the depth limit, failed opens and the verbose trace. Cases expected to abort
 * run inside Capture, which hands back the exit status and the stderr text for comparison.
 */
#include "reader/input.h"

#include <gtest/gtest.h>

#include <string>

#include "core/symbols.h"
#include "reader/reader_test_util.h"

namespace {

using reader_test::Capture;

// Resets on both sides of a test, because the stack and the line counter are globals and some
// tests end with files still open.
class IncludeStack : public ::testing::Test {
 protected:
  void SetUp() override { reader_test::ResetReader(); }
  void TearDown() override { reader_test::ResetReader(); }
  std::string Value(const char* name) {
    SymbolEntry* e = GetSymbol(name, MacroTable, false);
    return e != nullptr && e->value != nullptr ? e->value : "";
  }
};

TEST_F(IncludeStack, DiagnosticsNameTheIncluderAgain) {
  std::string outer = reader_test::WriteFile("outer.mk", "a\nb\nc\n");
  std::string inner = reader_test::WriteFile("inner.mk", "x\n");
  FILE* f = Openfile(outer.c_str(), false, true);
  // Three reads bring LineNumber to 3, the value that opening the inner file has to save and the
  // pop has to restore.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(ReadLogicalLine(LineBuffer, f), 0);
  FILE* g = Openfile(inner.c_str(), false, true);
  EXPECT_EQ(Value("INCDEPTH"), "2");
  EXPECT_EQ(Value("INCFILENAME"), inner);
  ASSERT_EQ(ReadLogicalLine(LineBuffer, g), 0);
  EXPECT_EQ(LineNumber, 1);
  EXPECT_EQ(PopInputFile(), f);
  EXPECT_EQ(LineNumber, 3);
  EXPECT_STREQ(CurrentInputName(), outer.c_str());
  EXPECT_EQ(Value("INCDEPTH"), "1");
  KeepGoing = true;
  reader_test::Outcome o = Capture([] { ReportError("after %s", "include"); });
  EXPECT_EQ(o.err, "vorel:  " + outer + ":  line 3:  Error -- after include\n");
  EXPECT_EQ(PopInputFile(), nullptr);
  EXPECT_EQ(LineNumber, 0);
  EXPECT_EQ(Value("INCDEPTH"), "0");
  EXPECT_EQ(Value("INCFILENAME"), "");
  // Popping an empty stack is allowed and returns null again.
  EXPECT_EQ(PopInputFile(), nullptr);
}

TEST_F(IncludeStack, TenFilesAtMost) {
  // One file opened ten times fills the stack, since each open pushes a frame of its own whatever
  // the name.
  std::string path = reader_test::WriteFile("self.mk", "");
  for (int i = 0; i < kMaxIncludeDepth; ++i)
    ASSERT_NE(Openfile(path.c_str(), false, false), nullptr);
  reader_test::Outcome o = Capture([&] { Openfile(path.c_str(), false, false); });
  EXPECT_EQ(o.status, 255);
  EXPECT_EQ(o.err, "vorel:  " + path +
                       ":  line 0:  Error -- Too many open files. Max nesting level is 10.\n");
  EXPECT_EQ(IncludeDepth(), 0) << "the abort closes every file";
}

TEST_F(IncludeStack, Failures) {
  std::string dir = testing::TempDir();
  EXPECT_EQ(Openfile("", false, false), nullptr);
  EXPECT_EQ(Openfile(nullptr, false, false), nullptr);
  EXPECT_EQ(Openfile((dir + "missing.mk").c_str(), false, false), nullptr);
  // A directory opens as an empty stream; it is no makefile.
  EXPECT_EQ(Openfile(dir.c_str(), false, false), nullptr);
  // A failed open must not leave a frame behind.
  EXPECT_EQ(IncludeDepth(), 0);
  struct Case {
    std::string name;
    bool for_write;
    std::string message;
  } cases[] = {
      {"", false, "Openfile:  NIL filename"},
      {dir + "missing.mk", false, "File " + dir + "missing.mk not found"},
      {dir, false, "File " + dir + " not found"},
      {dir + "no/such/dir/x", true, "Cannot open file " + dir + "no/such/dir/x for write"},
  };
  for (const Case& c : cases) {
    reader_test::Outcome o = Capture([&] { Openfile(c.name.c_str(), c.for_write, true); });
    EXPECT_EQ(o.status, 255);
    // No file or line appears in the message, as no input is open at that point.
    EXPECT_EQ(o.err, "vorel:  Error -- " + c.message + "\n");
  }
}

TEST_F(IncludeStack, VerboseFileTrace) {
  std::string path = reader_test::WriteFile("v.mk", "");
  std::string missing = testing::TempDir() + "missing.mk";
  Verbosity = VERBOSE_FILES;
  testing::internal::CaptureStdout();
  Openfile(missing.c_str(), false, false);
  Openfile(path.c_str(), false, false);
  // Standard input is traced as "stdin" when opened, but its pop prints no Closing line because
  // the stream stays open. The expected text therefore has three opens and a single close.
  Openfile("-", false, false);
  PopInputFile();
  PopInputFile();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "vorel:  Openning [" + missing + "] for read (fail)\n" + "vorel:  Openning [" +
                     path + "] for read (success)\n" +
                     "vorel:  Openning [stdin] for read (success)\n" + "vorel:  Closing [" + path +
                     "]\n");
}

}  // namespace
