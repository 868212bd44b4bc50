/*
 * Checks the time stamps of files and library members against real files in a temporary directory.
 * The fixture saves the globals that steer the lookups, gives them known values and puts them back
 * afterwards, so that one test's settings do not reach the next. Make supplies files with chosen
 * modification times, and the tests compare what GetFileStamp reports before and after TouchFile.
 * Member warnings are remembered between calls, so SetUp clears that memory and the tests
 * concerned with warnings capture stderr.
 */
#include "sys/filetime.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "core/config.h"
#include "core/symbols.h"
#include "core/test_support.h"
#include "sys/dircache.h"
#include "sys/os.h"

namespace {

// Whole seconds in stamp units, so that a nanosecond part can simply be added: 1000.25 s is
// S(1000) + 250000000.
constexpr TimeStamp S(int64_t seconds) { return seconds * kStampsPerSecond; }

class FileTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir("vorel_ft");
    ASSERT_FALSE(dir_.empty());
    saved_cache_ = DirCache;
    saved_augmake_ = Augmake;
    saved_namemax_ = NameMax;
    saved_brk_ = DirBrkStr;
    DirCache = nullptr;  // ask the file system directly
    Augmake = nullptr;
    NameMax = 255;
    // The global points into this fixture object, so TearDown must put the old pointer back before
    // the object goes away.
    DirBrkStr = brk_;
    ResetFileTimeWarnings();
  }
  void TearDown() override {
    DirCache = saved_cache_;
    Augmake = saved_augmake_;
    NameMax = saved_namemax_;
    DirBrkStr = saved_brk_;
    RemoveTempDir(dir_);
  }
  // Creates an empty file, or empties an existing one, and returns its full path.
  std::string Make(const char* name, time_t mtime, long nsec = 0) {
    std::string path = dir_ + "/" + name;
    FILE* f = std::fopen(path.c_str(), "w");
    EXPECT_NE(f, nullptr);
    std::fclose(f);
    // Access time first, then modification time. They are set after the file is closed, so that
    // creating it cannot overwrite them.
    struct timespec t[2] = {{mtime, nsec}, {mtime, nsec}};
    EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
    return path;
  }
  std::string dir_;
  char brk_[2] = "/";
  char* saved_cache_ = nullptr;
  char* saved_augmake_ = nullptr;
  char* saved_brk_ = nullptr;
  int16_t saved_namemax_ = 0;
};

TEST_F(FileTimeTest, StampsOfFilesAndDirectories) {
  std::string f = Make("fifteen_chars.c", 1000);
  EXPECT_EQ(GetFileStamp(f.c_str(), nullptr, nullptr, 0), S(1000));
  EXPECT_EQ(GetFileStamp((dir_ + "/missing").c_str(), nullptr, nullptr, 0), 0);
  // The name has 15 characters, one more than this limit.
  NameMax = 14;  // the last component is too long: as if absent
  EXPECT_EQ(GetFileStamp(f.c_str(), nullptr, nullptr, 0), 0);
  NameMax = -1;  // taken unsigned, it lets every name through
  EXPECT_EQ(GetFileStamp(f.c_str(), nullptr, nullptr, 0), S(1000));
  EXPECT_NE(GetFileStamp(dir_.c_str(), nullptr, nullptr, 0), 0);
  char yes[] = "y";
  Augmake = yes;
  EXPECT_EQ(GetFileStamp(dir_.c_str(), nullptr, nullptr, 0), 0);
}

TEST_F(FileTimeTest, SubSecondTimesWithAndWithoutTheCache) {
  std::string a = Make("a", 1000, 250000000);
  std::string b = Make("b", 1000, 750000000);
  char yes[] = "y";
  // Both files share second 1000 and differ only in nanoseconds, so a lookup that dropped the
  // fraction would fail here, with the cache or without it.
  for (char* cache : {static_cast<char*>(nullptr), yes}) {
    DirCache = cache;
    EXPECT_EQ(GetFileStamp(a.c_str(), nullptr, nullptr, 0), S(1000) + 250000000);
    EXPECT_EQ(GetFileStamp(b.c_str(), nullptr, nullptr, 0), S(1000) + 750000000);
  }
  // TearDown restores only the switch, so what the cache has read of this directory is dropped
  // here.
  ResetDirCache();
}

TEST_F(FileTimeTest, TouchNeedsAnExistingFile) {
  std::string f = Make("t", 1000);
  // Taken from the file system's own clock, so the touched file cannot appear older than this.
  TimeStamp before = GetTimeNow();
  EXPECT_EQ(TouchFile(f.c_str(), nullptr, nullptr), 0);
  EXPECT_GE(GetFileStamp(f.c_str(), nullptr, nullptr, 0), before);
  EXPECT_EQ(TouchFile((dir_ + "/missing").c_str(), nullptr, nullptr), -1);
  // The failed touch must not have created the file.
  struct stat st;
  EXPECT_NE(stat((dir_ + "/missing").c_str(), &st), 0);
}

TEST_F(FileTimeTest, MembersHaveTheirOwnTimes) {
  // a.o recorded at 1500, b.o with no time (a deterministic archiver).
  std::string lib = Make("lib.a", 2000);
  // The temporary stream closes at the end of the statement, so the archive is complete before it
  // is read. Each member has two bytes of data, an even size, so the next header follows without
  // padding.
  std::ofstream(lib) << "!<arch>\n"
                     << "a.o/            1500        0     0     100644  2         `\na\n"
                     << "b.o/            0           0     0     100644  2         `\nb\n";
  ::testing::internal::CaptureStderr();
  // The directory part is not used to find the member: x/a.o matches a.o.
  EXPECT_EQ(GetFileStamp("x/a.o", lib.c_str(), nullptr, 0), S(1500));
  // A stamp of 0 already means absent, so a member dated 0 is reported as 1.
  EXPECT_EQ(GetFileStamp("b.o", lib.c_str(), nullptr, 0), 1);  // there, older than anything
  EXPECT_EQ(GetFileStamp("c.o", lib.c_str(), nullptr, 0), 0);
  EXPECT_EQ(GetFileStamp("a.o", (dir_ + "/none.a").c_str(), nullptr, 0), 0);
  // Touching sets the member's time in the archive, and the object file's.
  std::string obj = Make("a.o", 1000);
  TimeStamp before = GetTimeNow();
  EXPECT_EQ(TouchFile(obj.c_str(), lib.c_str(), nullptr), 0);
  // Archive dates hold whole seconds, so the bound is rounded down: a touch at 1700.6 s may be
  // recorded as 1700 s. The object file below keeps the full resolution.
  EXPECT_GE(GetFileStamp("a.o", lib.c_str(), nullptr, 0), before / kStampsPerSecond * kStampsPerSecond);
  EXPECT_GE(GetFileStamp(obj.c_str(), nullptr, nullptr, 0), before);
  EXPECT_EQ(TouchFile("c.o", lib.c_str(), nullptr), -1);  // not a member: nothing to set
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(FileTimeTest, LibrariesThatCannotBeReadWarnOnce) {
  // A directory cannot be read: the library's own time, as announced.
  std::string dir_lib = dir_ + "/dir.a";
  ASSERT_EQ(mkdir(dir_lib.c_str(), 0755), 0);
  // An empty file is no archive: its members are missing.
  std::string empty = Make("empty.a", 2000);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(GetFileStamp("a.o", dir_lib.c_str(), nullptr, 0),
            GetFileStamp(dir_lib.c_str(), nullptr, nullptr, 0));
  EXPECT_EQ(GetFileStamp("b.o", dir_lib.c_str(), nullptr, 0),
            GetFileStamp(dir_lib.c_str(), nullptr, nullptr, 0));
  // Unlike the directory, an empty file gives its members no borrowed time: they are absent.
  EXPECT_EQ(GetFileStamp("a.o", empty.c_str(), nullptr, 0), 0);
  EXPECT_EQ(GetFileStamp("b.o", empty.c_str(), nullptr, 0), 0);
  EXPECT_EQ(TouchFile("a.o", empty.c_str(), nullptr), 0);  // the library is touched
  EXPECT_EQ(TouchFile("b.o", empty.c_str(), nullptr), 0);
  std::string err = ::testing::internal::GetCapturedStderr();
  // Two lookups in dir.a, two in empty.a and two touches give three warnings, one of each kind, in
  // the order of the calls.
  EXPECT_EQ(err,
            "vorel:  Warning -- Can't extract library member timestamp;\n   \tusing library "
            "timestamp instead.\n"
            "vorel:  Warning -- Library [" + empty + "] cannot be read as an archive;\n   \tits "
            "members count as missing.\n"
            "vorel:  Warning -- Can't update library member timestamp;\n   \ttouching library "
            "instead.\n");
}

// The library is an empty file, so a member lookup has something to warn about. A lookup under
// ATTR_SILENT must not use up the single warning.
TEST_F(FileTimeTest, SilentKeepsTheWarningForLater) {
  std::string lib = Make("lib.a", 2000);
  uint32_t saved = GlobalAttributes;
  GlobalAttributes |= ATTR_SILENT;
  ::testing::internal::CaptureStderr();
  (void)GetFileStamp("a.o", lib.c_str(), nullptr, 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // Restored before the second lookup, which must now print the warning held back by the first.
  GlobalAttributes = saved;
  ::testing::internal::CaptureStderr();
  (void)GetFileStamp("a.o", lib.c_str(), nullptr, 0);
  EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
