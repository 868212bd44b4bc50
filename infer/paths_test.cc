/*
 * Checks the path functions against tables of inputs and exact expected strings. The expectations
 * count slash, backslash and colon as breaks and join with a slash. Functions that take a writable
 * name get a fresh copy for each case, while the shared join buffer and the interned names are
 * checked by comparing pointers.
 */
#include "infer/paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config.h"
#include "core/strings.h"
#include "core/test_support.h"

namespace {

class PathsTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so this member is constructed before every test
  // body and destroyed after it.
  PathSeparators separators_;
};

TEST_F(PathsTest, BaseName) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a/b/c.o", "c.o"}, {"c:foo.c", "foo.c"}, {"plain", "plain"}, {"a/b/", "/"},
      {"a//", "//"},      {"///", "///"},       {"/", "/"},         {"", ""},
  };
  for (const Case& c : cases) {
    std::string buf = c.in;
    EXPECT_STREQ(BaseName(buf.data()), c.out) << c.in;
  }
  EXPECT_EQ(BaseName(nullptr), nullptr);
}

TEST_F(PathsTest, DirName) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a/b/c", "a/b"}, {"a//c", "a"}, {"/c", "/"}, {"a/b/", "a/b"}, {"///", "/"}, {"foo.c", ""},
  };
  for (const Case& c : cases) {
    // DirName cuts its argument in place, so it needs a writable copy; c.in stays whole for the
    // failure message.
    std::string buf = c.in;
    EXPECT_STREQ(DirName(buf.data()), c.out) << c.in;
  }
  std::string name = "foo.c";
  DirName(name.data());
  EXPECT_STREQ(name.c_str(), "foo.c");  // no directory part: the name is left alone
}

// A lone "." is dropped when the file has a directory part but kept for a plain name. A ".."
// removes the component before it, so "x/./y/../z" becomes "x/z"; leading ones stay, as does one
// given as the file.
TEST_F(PathsTest, JoinPath) {
  struct Case {
    const char* dir;
    const char* file;
    const char* out;
  } cases[] = {
      {"a", "b", "a/b"},         {"a/", "/b", "a/b"},
      {"a", "", "a/"},           {"a", nullptr, "a/"},
      {nullptr, "x", "x"},       {"", "x", "x"},
      {".", "x/y", "x/y"},       {".", "x", "./x"},
      {"a/b/..", "c", "a/c"},    {"a/..", "b", "b"},
      {"..", "x/y", "../x/y"},   {"a", "..", "a/.."},
      {"/a/b/../..", "c", "/c"}, {"a/./b", "c", "a/b/c"},
      {"../..", "x", "../../x"}, {"x/./y/../z", "f", "x/z/f"},
      {nullptr, nullptr, ""},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(JoinPath(c.dir, c.file), c.out)
        << (c.dir ? c.dir : "(null)") << " + " << (c.file ? c.file : "(null)");
}

TEST_F(PathsTest, JoinPathSharesOneBuffer) {
  char* first = JoinPath("a", "b");
  char* second = JoinPath("c", "d");
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "c/d");
  // A long result grows the buffer; the text is still whole.
  std::string dir(500, 'd');
  EXPECT_EQ(std::string(JoinPath(dir.c_str(), "f")), dir + "/f");
}

// Whole components are compared: from /proj/a/x to /proj/b only proj is shared, so two steps up
// and then b give "../../b". Going up to an ancestor leaves a trailing slash.
TEST_F(PathsTest, RelativePath) {
  struct Case {
    const char* from;
    const char* to;
    const char* out;
  } cases[] = {
      {"/src/a", "/src/b/c", "../b/c"}, {"/proj", "/proj/lib", "lib"},
      {"/proj/lib", "/proj", "../"},    {"/proj/a/x", "/proj/b", "../../b"},
      {"/same", "/same", ""},           {"//double//sep", "/double/sep/x", "x"},
      {"/Case", "/case", "../case"},  // components compare exactly
      {"/ab", "/abc", "../abc"},
  };
  for (const Case& c : cases) {
    char* r = RelativePath(c.from, c.to);
    EXPECT_STREQ(r, c.out) << c.from << " -> " << c.to;
    FreeStr(r);
  }
}

TEST_F(PathsTest, InternDirName) {
  // Two separate buffers with equal text, so equal results show that the lookup goes by content,
  // not by address.
  std::string a = "/x/y", b = "/x/y";
  EXPECT_EQ(InternDirName(a.c_str()), InternDirName(b.c_str()));
  EXPECT_NE(InternDirName("/x/y"), InternDirName("/x/z"));
  EXPECT_STREQ(InternDirName(nullptr), "");
}

TEST_F(PathsTest, PathComponentsSkipSeparatorRuns) {
  using Parts = std::vector<std::string>;
  EXPECT_EQ(PathComponents("//a\\b:c/"), (Parts{"a", "b", "c"}));
  EXPECT_EQ(PathComponents("dir with blank/x"), (Parts{"dir with blank", "x"}));
  EXPECT_EQ(PathComponents(""), Parts{});
  EXPECT_EQ(PathComponents(nullptr), Parts{});
}

}  // namespace
