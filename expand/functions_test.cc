#include "expand/functions.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/symbols.h"
#include "core/targets.h"
#include "core/test_support.h"
#include "driver/startup.h"
#include "expand/expand.h"
#include "make/recipe.h"
#include "sys/os.h"
#include "sys/tempfile.h"

namespace {

class FunctionsTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetRunState();
    InitBuiltinMacros(GetSwitchChar(), GetCwd());
    CurrentTarget = nullptr;
    KeepGoing = false;
  }
  void TearDown() override {
    CurrentTarget = nullptr;
    KeepGoing = false;
  }
};

TEST_F(FunctionsTest, Table) {
  DefineMacroText("OS", "dos", 0);
  DefineMacroText("EMPTY", "", 0);
  DefineMacroText("ONE", "1", 0);
  DefineMacroText("SRC", "a.c b.c", 0);
  // Expanding this one would stop the run: it shows which texts stay unexpanded.
  DefineMacroText("LOOP", "$(LOOP)", 0);
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"$(eq,a,a yes no)", "yes"},
      {"$(eq,a,b yes no)", "no"},
      {"$(eq,a,b yes)", ""},
      {"$(eq,a,a  yes   no)", "yes"},
      {"$(eq,x,x a\tb c)", "a\tb"},
      {"$(eq,x,y a\tb c)", "c"},
      {"$(eq,$(OS),dos yes no)", "yes"},
      {"$(eq,$(OS),unix yes no)", "no"},
      {"$(eq,a,a $(ONE) $(LOOP))", "1"},
      {"$(eq,a,b $(LOOP) $(ONE))", "1"},
      {"$(eq,$(strip  a),a yes no)", "yes"},
      {"$(eq,a,a $(sort b a) no)", "a b"},
      {"$(!eq,a,b yes no)", "yes"},
      {"$(!eq,a,a yes no)", "no"},
      {"$(null,$(EMPTY) empty)", "empty"},
      {"$(null,$(ONE) empty)", ""},
      {"$(null,,yes no)", "no"},
      {"$(!null,$(ONE) full empty)", "full"},
      {"$(!null,$(EMPTY) full empty)", "empty"},
      {"$(nil $(LOOP))", ""},
      {"$(nilly $(LOOP))", ""},
      {"$(sort c b a)", "a b c"},
      {"$(sort B a A b)", "A B a b"},
      {"$(sort  )", ""},
      {"$(sort)", ""},
      {"$(sorted b a)", "a b"},
      {"$(strip  a   b  )", "a b"},
      {"$(strip a)", "a"},
      {"$(subst,.c,.o a.c b.c)", " a.o b.o"},
      {"$(subst,.c,.o $(SRC))", " a.o b.o"},
      {"$(subst,,x a.c)", " a.c"},
      {"$(subst,a a.c)", " .c"},
      {"$(subst,a,x,y a)", " x,y"},
      {"$(nullx,,a b)", "b"},
      {"$(sx bar)", ""},
      {"$(n bar)", ""},
      {"${eq,a,a yes no}", "yes"},
  };
  for (const Case& c : cases) EXPECT_EQ(Expand(c.text), c.expected) << "text: " << c.text;
}

TEST_F(FunctionsTest, UnknownFunctionWarns) {
  std::string messages;
  EXPECT_EQ(ExpandNoting("$(foo,x bar)", &messages), "");
  EXPECT_EQ(messages, "vorel:  Warning -- Function 'foo' not implemented at this time\n");
  EXPECT_EQ(ExpandNoting("$(sx bar)", &messages), "");
  EXPECT_EQ(messages, "");
}

TEST_F(FunctionsTest, AssignDefinesAndNamesTheMacro) {
  DefineMacroText("KEEP", "old", MACRO_PRECIOUS);
  std::string messages;
  EXPECT_EQ(ExpandNoting("$(assign X = 1)", &messages), "X");
  EXPECT_EQ(Expand("$(X)"), "1");
  // A precious macro is redefined, and a referenced one without a warning.
  EXPECT_EQ(Expand("$(KEEP)"), "old");
  EXPECT_EQ(ExpandNoting("$(assign KEEP = new)", &messages), "KEEP");
  EXPECT_EQ(messages, "");
  EXPECT_EQ(Expand("$(KEEP)"), "new");
}

TEST_F(FunctionsTest, AssignOfNonStatementIsAnError) {
  KeepGoing = true;
  std::string messages;
  EXPECT_EQ(ExpandNoting("$(assign junk)", &messages), "");
  EXPECT_EQ(messages, "vorel:  Error -- Dynamic macro assignment failed, while making [NIL]\n\n");
  CurrentTarget = MakeTargetCellFor("all");
  EXPECT_EQ(ExpandNoting("$(assign junk)", &messages), "");
  EXPECT_EQ(messages, "vorel:  Error -- Dynamic macro assignment failed, while making [all]\n\n");
}

TEST_F(FunctionsTest, CallFunctionDirectly) {
  char* r = CallFunction("eq,a,a yes no");
  EXPECT_STREQ(r, "yes");
  FreeStr(r);
}

}  // namespace

namespace {

// $(mktmp) and $(shell) with TMPDIR pointing at a fresh directory.
class FileFunctionsTest : public FunctionsTest {
 protected:
  void SetUp() override {
    FunctionsTest::SetUp();
    tmp_ = MakeTempDir("vorel_functions_");
    ASSERT_FALSE(tmp_.empty());
    const char* t = std::getenv("TMPDIR");
    saved_tmpdir_ = t != nullptr ? std::optional<std::string>(t) : std::nullopt;
    setenv("TMPDIR", tmp_.c_str(), 1);
    ResetTempNames();
    char* argv[] = {const_cast<char*>("vorel"), nullptr};
    InitRootTargets(1, argv);
    DefineMacroText("SHELL", "/bin/sh", MACRO_FINAL);
    DefineMacroText("SHELLFLAGS", "-c", MACRO_FINAL);
    DefineMacroText("SHELLMETAS", "'\"$;&|<>", MACRO_FINAL);
    TraceOnly = false;
    TrialExpansion = false;
  }
  void TearDown() override {
    RemoveTempFiles(ROOT_TARGET);
    TraceOnly = false;
    TrialExpansion = false;
    if (saved_tmpdir_)
      setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
    else
      unsetenv("TMPDIR");
    EXPECT_EQ(Entries(), std::vector<std::string>{}) << "left in " << tmp_;
    RemoveTempDir(tmp_);
    FunctionsTest::TearDown();
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(tmp_.c_str()); d != nullptr) {
      while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
          names.push_back(e->d_name);
      closedir(d);
    }
    return names;
  }
  static std::string Contents(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string tmp_;
  std::optional<std::string> saved_tmpdir_;
};

TEST_F(FileFunctionsTest, MktmpWritesTextAndYieldsName) {
  std::string name = Expand("$(mktmp echo hello)");
  EXPECT_EQ(name.rfind(tmp_ + "/mk", 0), 0u) << name;
  EXPECT_EQ(Contents(name), "echo hello");
  EXPECT_EQ(Expand("$(TMPFILE)"), name);

  DefineMacroText("OBJS", "a.o b.o", 0);
  std::string list = tmp_ + "/list.rsp";
  EXPECT_EQ(Expand(("$(mktmp," + list + " $(OBJS))").c_str()), list);
  EXPECT_EQ(Contents(list), "a.o b.o");
  EXPECT_EQ(Expand("$(TMPFILE)"), list);

  std::string through_arg2 = Expand("$(mktmp,,$(TMPFILE) text)");
  EXPECT_EQ(through_arg2, Expand("$(TMPFILE)"));
  EXPECT_NE(through_arg2, list);
  EXPECT_EQ(Contents(through_arg2), "text");

  std::string lines = Expand("$(mktmp  first\n   second\n\tthird a\\tb a\\\nb)");
  EXPECT_EQ(Contents(lines), "first\nsecond\nthird a\tb ab");

  std::string inline_file = Expand("cat <+x $(OBJS)+> done");
  ASSERT_EQ(inline_file.rfind("cat " + tmp_ + "/mk", 0), 0u) << inline_file;
  ASSERT_EQ(inline_file.substr(inline_file.size() - 5), " done");
  EXPECT_EQ(Contents(inline_file.substr(4, inline_file.size() - 9)), "x a.o b.o");

  EXPECT_EQ(Entries().size(), 5u);
  RemoveTempFiles(ROOT_TARGET);
  EXPECT_EQ(Entries(), std::vector<std::string>{});
}

TEST_F(FileFunctionsTest, MktmpDuringTrialOrTraceOnly) {
  TrialExpansion = true;
  EXPECT_EQ(Expand("$(mktmp text)"), "");
  EXPECT_EQ(Entries(), std::vector<std::string>{});
  TrialExpansion = false;
  TraceOnly = true;  // -n: the file is made, nothing is written to it
  std::string name = Expand("$(mktmp text)");
  EXPECT_EQ(Contents(name), "");
}

TEST_F(FileFunctionsTest, ShellCapturesOutput) {
  struct stat before;
  fstat(STDOUT_FILENO, &before);
  DefineMacroText("Y", "7", 0);
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"$(shell echo a; echo b)", "a b"},
      {"$(shell echo a b)", "a b"},
      {"$(shell printf 'x\\n\\ny')", "x y"},
      {"$(shell echo '$$(Y)')", "$(Y)"},
      {"$(shell,x echo '$$(Y)')", "7"},
      {"$(shell echo $(shell echo inner) outer)", "inner outer"},
      {"$(shell @echo quiet)", "quiet"},
      {"$(shell )", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Expand(c.text), c.expected) << c.text;

  std::string line(700, 'a');
  EXPECT_EQ(Expand(("$(shell echo " + line + "; echo b)").c_str()), line + " b");

  struct stat after;
  fstat(STDOUT_FILENO, &after);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_dev, after.st_dev);
}

TEST_F(FileFunctionsTest, ShellRunsUnderTraceOnlyButNotInTrial) {
  TraceOnly = true;
  EXPECT_EQ(Expand("$(shell echo ran)"), "ran");
  EXPECT_TRUE(TraceOnly);
  TraceOnly = false;
  TrialExpansion = true;
  std::string marker = tmp_ + "/marker";
  EXPECT_EQ(Expand(("$(shell touch " + marker + "; echo x)").c_str()), "");
  EXPECT_EQ(Entries(), std::vector<std::string>{});
}

TEST_F(FileFunctionsTest, ShellKeepsTheCurrentTarget) {
  TargetCell* all = MakeTargetCellFor("all");
  CurrentTarget = all;
  EXPECT_EQ(Expand("$(shell echo x)"), "x");
  EXPECT_EQ(CurrentTarget, all);
  // A file made afterwards belongs to that target.
  std::string name = Expand("$(mktmp y)");
  ASSERT_NE(all->temp_files, nullptr);
  EXPECT_EQ(std::string(all->temp_files->name), name);
  RemoveTempFiles(all);
}

using FileFunctionsDeathTest = FileFunctionsTest;

TEST_F(FileFunctionsDeathTest, FailingShellCommandStopsAndLeavesNoCaptureFile) {
  EXPECT_EXIT(Expand("$(shell echo partial; exit 3)"), testing::ExitedWithCode(255),
              "Error code 3, while making 'Shell escape'");
  EXPECT_EQ(Entries(), std::vector<std::string>{});
}

TEST_F(FileFunctionsDeathTest, MktmpFileThatCannotBeOpened) {
  EXPECT_EXIT(Expand("$(mktmp,/nonexistent/dir/f x)"), testing::ExitedWithCode(255),
              "Error -- Cannot open temp file `/nonexistent/dir/f' while processing "
              "`makefile text'");
}

}  // namespace
