#include "make/child.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config.h"
#include "core/test_support.h"

namespace {

std::vector<std::string> Argv(bool group, bool use_shell, const char* command) {
  std::string buf = command;
  std::vector<std::string> out;
  for (char** a = BuildArgv(group, use_shell, buf.data()); *a != nullptr; ++a) out.push_back(*a);
  return out;
}

class BuildArgvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_[0] = Shell, saved_[1] = ShellFlags, saved_[2] = GroupShell, saved_[3] = GroupFlags,
    saved_[4] = ShellMetas;
    Shell = shell_;
    ShellFlags = flags_;
    GroupShell = group_shell_;
    GroupFlags = nullptr;  // the built-in single blank is stored as no value
    ShellMetas = metas_;
  }
  void TearDown() override {
    Shell = saved_[0], ShellFlags = saved_[1], GroupShell = saved_[2], GroupFlags = saved_[3],
    ShellMetas = saved_[4];
  }
  char shell_[8] = "/bin/sh";
  char flags_[3] = "-c";
  char group_shell_[5] = "bash";
  char metas_[4] = "|>;";
  char* saved_[5] = {};
};

using V = std::vector<std::string>;

TEST_F(BuildArgvTest, Routing) {
  // Plain words are split at blanks without any quoting.
  EXPECT_EQ(Argv(false, false, "  cc  -c\t'a b'.c "), (V{"cc", "-c", "'a", "b'.c"}));
  // A shell meta character, the use-shell request or a group goes to a shell.
  EXPECT_EQ(Argv(false, false, "ls | wc"), (V{"/bin/sh", "-c", "ls | wc"}));
  EXPECT_EQ(Argv(false, true, "echo hi"), (V{"/bin/sh", "-c", "echo hi"}));
  EXPECT_EQ(Argv(true, false, "mk1234"), (V{"bash", "mk1234"}));
  EXPECT_EQ(Argv(false, false, ""), V{});
  // A built-in of the shell, which has no program to run, goes to it too;
  // a program whose name merely starts like one does not.
  EXPECT_EQ(Argv(false, false, " :"), (V{"/bin/sh", "-c", " :"}));
  EXPECT_EQ(Argv(false, false, "exit 3"), (V{"/bin/sh", "-c", "exit 3"}));
  EXPECT_EQ(Argv(false, false, "cd"), (V{"/bin/sh", "-c", "cd"}));
  EXPECT_EQ(Argv(false, false, "cdrecord x"), (V{"cdrecord", "x"}));
  EXPECT_EQ(Argv(false, false, "export"), (V{"/bin/sh", "-c", "export"}));
  EXPECT_EQ(Argv(false, false, "exports"), (V{"exports"}));
}

TEST_F(BuildArgvTest, FlagsOnlyWhenTheyHaveAValue) {
  ShellFlags = nullptr;
  EXPECT_EQ(Argv(false, true, "x"), (V{"/bin/sh", "x"}));
  char kept[2] = " ";  // a value kept with its blank is still a value
  ShellFlags = kept;
  EXPECT_EQ(Argv(false, true, "x"), (V{"/bin/sh", " ", "x"}));
}

TEST_F(BuildArgvTest, GrowsPast64Words) {
  std::string cmd;
  for (int i = 0; i < 200; ++i) cmd += Numbered("w", i, " ");
  V words = Argv(false, false, cmd.c_str());
  ASSERT_EQ(words.size(), 200u);
  EXPECT_EQ(words[199], "w199");
}

TEST(DecodeWaitStatus, Table) {
  struct Case {
    int status;
    int code;
  } cases[] = {
      {0, 0},   {2 << 8, 2},     {200 << 8, 200}, {255 << 8, 255},
      {9, 137}, {9 | 0x80, 137}, {15, -1},        {-1, 255},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeWaitStatus(c.status), c.code) << c.status;
}

}  // namespace
