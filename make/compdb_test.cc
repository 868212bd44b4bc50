/*
 * Checks how shell commands become compilation entries and how entries become JSON. Found runs
 * FindCompileCommands from the fixed directory /w and flattens each entry into one string, which a
 * table of commands is compared with. Both functions under test work from their arguments alone,
 * so nothing has to be reset between cases.
 */
#include "make/compdb.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One line per compilation found: directory, file, output, then the words.
std::vector<std::string> Found(const char* command, std::vector<std::string> compilers = {}) {
  std::vector<std::string> out;
  for (const CompileCommand& c : FindCompileCommands(command, "/w", compilers)) {
    std::string line =
        c.directory + " " + c.file + " " + (c.output.empty() ? "-" : c.output) + " |";
    // Brackets show where words end: [my file.c] is one argument, not two.
    for (const std::string& a : c.arguments) line += " [" + a + "]";
    out.push_back(line);
  }
  return out;
}

TEST(CompileCommands, FoundInShellCommands) {
  using V = std::vector<std::string>;
  struct Case {
    const char* command;
    V expected;
  } cases[] = {
      {"cc -c -o a.o a.c", {"/w a.c a.o | [cc] [-c] [-o] [a.o] [a.c]"}},
      {"gcc -c 'my file.c' -DX=\"a b\"", {"/w my file.c - | [gcc] [-c] [my file.c] [-DX=a b]"}},
      {"/usr/bin/clang++-15 -c x.cpp", {"/w x.cpp - | [/usr/bin/clang++-15] [-c] [x.cpp]"}},
      {"x86_64-linux-gnu-g++ -c y.cc", {"/w y.cc - | [x86_64-linux-gnu-g++] [-c] [y.cc]"}},
      {"CCACHE_DIR=/c ccache cc -c a.c", {"/w a.c - | [cc] [-c] [a.c]"}},
      {"cc -c a.c 2>err.log >out.log", {"/w a.c - | [cc] [-c] [a.c]"}},
      {"cc -c a.c 2> err.c", {"/w a.c - | [cc] [-c] [a.c]"}},
      {"cd sub && cc -c a.c; cd .. ; cc -c b.c",
       {"/w/sub a.c - | [cc] [-c] [a.c]", "/w b.c - | [cc] [-c] [b.c]"}},
      {"cc -c \\\n  a.c", {"/w a.c - | [cc] [-c] [a.c]"}},
      {"cc -o prog a.c b.c",
       {"/w a.c prog | [cc] [-o] [prog] [a.c] [b.c]",
        "/w b.c prog | [cc] [-o] [prog] [a.c] [b.c]"}},
      // Preprocessor runs, links, other tools and options' values are no compiles.
      {"cc -MM a.c > a.d", {}},
      {"cc -E a.c", {}},
      {"cc -o prog a.o b.o", {}},
      {"echo cc -c a.c | sh", {}},
      {"cc -include pre.c -c a.c", {"/w a.c - | [cc] [-include] [pre.c] [-c] [a.c]"}},
      {"cc -c dir/.c", {}},
  };
  // The command is printed on a mismatch, as all the cases share this line.
  for (const Case& c : cases) EXPECT_EQ(Found(c.command), c.expected) << c.command;
  // A compiler named by $(CC) or $(CXX) is known by its base name.
  EXPECT_EQ(Found("tools/mycc -c a.c", {"mycc"}), V{"/w a.c - | [tools/mycc] [-c] [a.c]"});
  // Without the list the name matches no built-in compiler name, so nothing is found.
  EXPECT_EQ(Found("mycc -c a.c"), V{});
}

TEST(CompileCommands, JsonEscapesAndShape) {
  EXPECT_EQ(CompileCommandsJson({}), "[]\n");
  // The output is empty here, so the expected text has no "output" key.
  std::string json = CompileCommandsJson({{"/a \"q\"\\b", {"cc", "-DX=\t1\n"}, "x.c", ""}});
  EXPECT_EQ(json,
            "[\n  {\n    \"directory\": \"/a \\\"q\\\"\\\\b\",\n"
            "    \"arguments\": [\"cc\", \"-DX=\\t1\\n\"],\n    \"file\": \"x.c\"\n  }\n]\n");
  std::string control = CompileCommandsJson({{"/", {"cc"}, "\x01.c", "o"}});
  EXPECT_NE(control.find("\"\\u0001.c\""), std::string::npos);
  EXPECT_NE(control.find("\"output\": \"o\""), std::string::npos);
}

}  // namespace
