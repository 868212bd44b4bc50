#include "sys/tempfile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/config.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/targets.h"
#include "core/test_support.h"
#include "sys/os.h"

namespace {

class TempFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir("vorel_tmp");
    ASSERT_FALSE(dir_.empty());
    old_cwd_ = GetCwd();
    ASSERT_EQ(ChangeDir(dir_.c_str()), 0);
    const char* t = GetEnv("TMPDIR");
    saved_tmpdir_ = t ? t : "";
    had_tmpdir_ = t != nullptr;
    unsetenv("TMPDIR");
    saved_verbosity_ = Verbosity;
    Verbosity = 0;  // -vt would keep the files these tests expect removed
    saved_sep_ = DirSepStr;
    DirSepStr = sep_;
    ResetTempNames();
    char pid[16];
    std::snprintf(pid, sizeof pid, "%08lx", static_cast<unsigned long>(ProcessId()));
    pid_digits_ = std::string(pid + 4, 2);
  }
  void TearDown() override {
    DirSepStr = saved_sep_;
    Verbosity = saved_verbosity_;
    if (had_tmpdir_)
      setenv("TMPDIR", saved_tmpdir_.c_str(), 1);
    else
      unsetenv("TMPDIR");
    (void)ChangeDir(old_cwd_.c_str());
    RemoveTempDir(dir_);
  }
  std::string Name(const char* dir, const char* prefix) {
    char* n = TempName(dir, prefix);
    std::string s = n;
    FreeStr(n);
    return s;
  }
  std::string dir_, old_cwd_, saved_tmpdir_, pid_digits_;
  bool had_tmpdir_ = false;
  uint16_t saved_verbosity_ = 0;
  char sep_[2] = "/";
  char* saved_sep_ = nullptr;
};

TEST_F(TempFileTest, NamesCountAndCarryThePid) {
  EXPECT_EQ(Name(nullptr, "mk"), "mk0000" + pid_digits_);
  EXPECT_EQ(Name(nullptr, "mk"), "mk0001" + pid_digits_);
  EXPECT_EQ(Name(nullptr, nullptr), "tp0002" + pid_digits_);
  EXPECT_EQ(Name(nullptr, "long"), "lo0003" + pid_digits_);
  for (int i = 4; i < 10000; ++i) (void)Name(nullptr, "mk");
  // "%04d" of 10000 keeps its first four digits.
  EXPECT_EQ(Name(nullptr, "mk"), "mk1000" + pid_digits_);
}

TEST_F(TempFileTest, Directories) {
  ASSERT_EQ(mkdir("t.d", 0700), 0);
  setenv("TMPDIR", "t.d", 1);
  EXPECT_EQ(Name(nullptr, "mk"), "t.d/mk0000" + pid_digits_);  // a dot in the directory stays
  setenv("TMPDIR", "t.d/", 1);
  EXPECT_EQ(Name(nullptr, "mk"), "t.d/mk0001" + pid_digits_);
  setenv("TMPDIR", "missing", 1);
  EXPECT_EQ(Name(nullptr, "mk"), "mk0002" + pid_digits_);
  EXPECT_EQ(Name("t.d", "mk"), "t.d/mk0003" + pid_digits_);
  EXPECT_EQ(Name(nullptr, "a."), "a");  // the name ends before a dot after the directory
}

TEST_F(TempFileTest, CreatedExclusivelyAndRemoved) {
  // The first name is taken already: the file goes to the next one, and the
  // existing file is left as it was.
  std::string taken = "mk0000" + pid_digits_ + ".sh";
  FILE* f = std::fopen(taken.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("keep", f);
  std::fclose(f);

  TargetCell* t = MakeTargetCellFor("tempfile.target");
  char* name = nullptr;
  FILE* g = OpenGroupFile(".sh", t, &name);
  ASSERT_NE(g, nullptr);
  // Named from the current directory, so that it is found after a cd.
  EXPECT_EQ(std::string(name), dir_ + "/mk0001" + pid_digits_ + ".sh");
  struct stat st;
  ASSERT_EQ(stat(name, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  CloseGroupFile(t, g);
  ASSERT_NE(t->temp_files, nullptr);
  EXPECT_EQ(t->temp_files->file, nullptr);

  RemoveTempFiles(t);
  EXPECT_EQ(t->temp_files, nullptr);
  EXPECT_NE(stat(name, &st), 0);
  EXPECT_EQ(stat(taken.c_str(), &st), 0);
  FreeStr(name);
}

}  // namespace
