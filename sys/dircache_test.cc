#include "sys/dircache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/settings.h"
#include "core/symbols.h"
#include "core/test_support.h"

namespace fs = std::filesystem;

namespace {

// Times in whole seconds, as the cache gives them back (nanoseconds).
constexpr TimeStamp S(int64_t seconds) { return seconds * kStampsPerSecond; }

class DirCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForTest();
    ResetDirCache();
    root_ = MakeTempDir("vorel-dircache-");
    ASSERT_FALSE(root_.empty());
    DefineMacroText("PWD", root_.c_str(), MACRO_FINAL);
  }
  void TearDown() override {
    ResetDirCache();
    fs::remove_all(root_);
  }

  // Creates the file (and its directories) with modification time t.
  void Make(const std::string& rel, time_t t) {
    fs::path p = fs::path(root_) / rel;
    fs::create_directories(p.parent_path());
    if (!fs::exists(p)) std::fclose(std::fopen(p.c_str(), "w"));
    SetTime(rel, t);
  }
  void SetTime(const std::string& rel, time_t t) {
    struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (root_ + "/" + rel).c_str(), times, 0), 0);
  }
  std::string Abs(const std::string& rel) { return root_ + "/" + rel; }

  std::string root_;
};

TEST_F(DirCacheTest, ListsOnceAndAnswersFromMemory) {
  Make("a.c", 1000);
  Make(".hidden", 1001);
  Make("Upper", 1002);
  Verbosity = VERBOSE_CACHE;
  testing::internal::CaptureStdout();
  EXPECT_EQ(CachedFileStamp("a.c", 0), S(1000));
  EXPECT_EQ(CachedFileStamp(Abs("a.c").c_str(), 0), S(1000));  // relative and absolute share it
  EXPECT_EQ(CachedFileStamp("./a.c", 0), S(1000));
  EXPECT_EQ(CachedFileStamp(".hidden", 0), S(1001));  // dot-files are listed
  EXPECT_EQ(CachedFileStamp("Upper", 0), S(1002));
  EXPECT_EQ(CachedFileStamp("upper", 0), 0);  // names are case-sensitive
  EXPECT_EQ(CachedFileStamp("missing", 0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "vorel:  Caching directory [" + root_ + "]\n");

  // The memory is not refreshed by itself: a change on disk is seen only
  // when the caller asks for the entry afresh.
  SetTime("a.c", 2000);
  Make("new.c", 3000);
  EXPECT_EQ(CachedFileStamp("a.c", 0), S(1000));
  EXPECT_EQ(CachedFileStamp("new.c", 0), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(CachedFileStamp("a.c", 1), S(2000));
  EXPECT_EQ(CachedFileStamp("new.c", 1), S(3000));
  const std::string updating = "vorel:  Updating dir cache entry for [";
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            updating + Abs("a.c") + "]\n" + updating + Abs("new.c") + "]\n");
  Verbosity = 0;
  EXPECT_EQ(CachedFileStamp("new.c", 0), S(3000));

  // A refresh of a removed file forgets its time.
  fs::remove(Abs("a.c"));
  EXPECT_EQ(CachedFileStamp("a.c", 0), S(2000));
  EXPECT_EQ(CachedFileStamp("a.c", 1), 0);
  EXPECT_EQ(CachedFileStamp("a.c", 0), 0);
}

TEST_F(DirCacheTest, CommandRunMakesEveryEntryStale) {
  Make("a.c", 1000);
  Make("gone.o", 1000);
  EXPECT_EQ(CachedFileStamp("a.c", 0), S(1000));
  EXPECT_EQ(CachedFileStamp("new.h", 0), 0);
  // What a command does on disk is seen after it, without a refresh and
  // without a message; once read again, an entry is answered from memory.
  SetTime("a.c", 2000);
  Make("new.h", 3000);
  fs::remove(Abs("gone.o"));
  NoteCommandRun();
  Verbosity = VERBOSE_CACHE;
  testing::internal::CaptureStdout();
  EXPECT_EQ(CachedFileStamp("a.c", 0), S(2000));
  EXPECT_EQ(CachedFileStamp("new.h", 0), S(3000));
  EXPECT_EQ(CachedFileStamp("gone.o", 0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  Verbosity = 0;
  SetTime("a.c", 4000);
  Make("gone.o", 4000);
  EXPECT_EQ(CachedFileStamp("a.c", 0), S(2000));
  EXPECT_EQ(CachedFileStamp("gone.o", 0), 0);
  NoteCommandRun();
  EXPECT_EQ(CachedFileStamp("a.c", 0), S(4000));
  EXPECT_EQ(CachedFileStamp("gone.o", 0), S(4000));
}

TEST_F(DirCacheTest, NamesOfEveryLengthFindTheirOwnEntry) {
  // Short names are kept in the entry, longer ones apart from it.
  std::vector<std::string> names;
  for (size_t n : {1, 15, 16, 17, 64, 255}) names.push_back(std::string(n - 1, 'n') + "x");
  for (size_t i = 0; i < names.size(); ++i) Make(names[i], 1000 + static_cast<time_t>(i));
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(CachedFileStamp(names[i].c_str(), 0), S(1000 + static_cast<int64_t>(i))) << i;
    std::string other = names[i];
    other.back() = 'y';
    EXPECT_EQ(CachedFileStamp(other.c_str(), 0), 0) << i;
  }
}

TEST_F(DirCacheTest, NameMissingFromAnUnchangedDirectoryStaysMissingAcrossCommands) {
  Make("d/a.c", 1000);
  SetTime("d", 1000);  // listed long after its last change
  EXPECT_EQ(CachedFileStamp("d/new.c", 0), 0);
  EXPECT_EQ(CachedFileStamp("d/other.c", 0), 0);
  // The directory's own time shows that nothing was added to it, so the
  // listing still answers for names it does not hold.
  Make("d/new.c", 2000);
  SetTime("d", 1000);
  NoteCommandRun();
  EXPECT_EQ(CachedFileStamp("d/new.c", 0), 0);
  EXPECT_EQ(CachedFileStamp("d/a.c", 0), S(1000));
  // Once its time moves, every missing name is read afresh after a command.
  Make("d/other.c", 3000);
  NoteCommandRun();
  EXPECT_EQ(CachedFileStamp("d/new.c", 0), S(2000));
  EXPECT_EQ(CachedFileStamp("d/other.c", 0), S(3000));
  SetTime("d", 1000);
  NoteCommandRun();
  fs::remove(Abs("d/new.c"));
  std::fclose(std::fopen(Abs("d/late.c").c_str(), "w"));
  SetTime("d", 1000);
  NoteCommandRun();
  EXPECT_EQ(CachedFileStamp("d/new.c", 0), 0);
  EXPECT_NE(CachedFileStamp("d/late.c", 0), 0);
}

TEST_F(DirCacheTest, NameMissingBeforeACommandTakesTheKindOfWhatAppeared) {
  Make("x", 1000);
  EXPECT_EQ(CachedFileStamp("d", 0), 0);
  NoteCommandRun();
  EXPECT_EQ(CachedFileStamp("d", 0), 0);  // kept as missing
  Make("d/f", 1000);
  SetTime("d", 1234);
  NoteCommandRun();
  EXPECT_EQ(CachedFileStamp("d", 0), S(1234));
  DefineMacroText("AUGMAKE", "y", MACRO_FINAL);
  EXPECT_EQ(CachedFileStamp("d", 0), 0);  // a directory, not a file
}

TEST_F(DirCacheTest, RefreshOfTheCallThatListsReadsTheListing) {
  Make("sub/x", 1500);
  Verbosity = VERBOSE_CACHE;
  testing::internal::CaptureStdout();
  EXPECT_EQ(CachedFileStamp("sub/x", 1), S(1500));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "vorel:  Caching directory [" + Abs("sub") + "]\n");
}

TEST_F(DirCacheTest, NameMaxLimitsOnlyRefreshes) {
  Make("longname.c", 1000);
  NameMax = 4;
  EXPECT_EQ(CachedFileStamp("longname.c", 0), S(1000));  // the listing has it
  EXPECT_EQ(CachedFileStamp("longname.c", 1), 0);
  NameMax = -1;  // taken unsigned: no limit
  EXPECT_EQ(CachedFileStamp("longname.c", 1), S(1000));
}

TEST_F(DirCacheTest, AugmakeHidesDirectories) {
  Make("d/f", 1000);
  SetTime("d", 1234);
  EXPECT_EQ(CachedFileStamp("d", 0), S(1234));
  DefineMacroText("AUGMAKE", "y", MACRO_FINAL);
  EXPECT_EQ(CachedFileStamp("d", 0), 0);
  EXPECT_EQ(CachedFileStamp("d/f", 0), S(1000));
}

TEST_F(DirCacheTest, MissingDirectoryIsEmptyUntilRefreshed) {
  EXPECT_EQ(CachedFileStamp("obj/x.o", 0), 0);
  Make("obj/x.o", 1000);
  Make("obj/y.o", 1000);
  EXPECT_EQ(CachedFileStamp("obj/x.o", 0), 0);
  EXPECT_EQ(CachedFileStamp("obj/x.o", 1), S(1000));  // the target just made
  EXPECT_EQ(CachedFileStamp("obj/y.o", 0), 0);     // other new files stay unseen
}

TEST_F(DirCacheTest, NamesWithBackslashOrColonStayInTheirDirectory) {
  Make("a:b", 1000);
  Make("c\\d", 1001);
  EXPECT_EQ(CachedFileStamp("a:b", 0), S(1000));
  EXPECT_EQ(CachedFileStamp("c\\d", 0), S(1001));
}

TEST_F(DirCacheTest, WithoutPwdNamesStayRelative) {
  Make("sub/x", 1000);
  Make("y", 1001);
  ASSERT_EQ(chdir(root_.c_str()), 0);
  Pwd = nullptr;
  EXPECT_EQ(CachedFileStamp("./sub//x", 0), S(1000));
  EXPECT_EQ(CachedFileStamp("y", 0), S(1001));
  EXPECT_EQ(CachedFileStamp(Abs("y").c_str(), 0), S(1001));
  ASSERT_EQ(chdir("/"), 0);
}

TEST_F(DirCacheTest, DotDotFollowsTheSystem) {
  // sub/link -> other; link/../f is other's parent's f as the system sees it.
  Make("other/deep/f", 1000);
  Make("f", 2000);
  fs::create_directories(Abs("sub"));
  fs::create_symlink(Abs("other/deep"), Abs("sub/link"));
  EXPECT_EQ(CachedFileStamp("sub/link/../f", 0), 0);  // other/f does not exist
  Make("other/f", 3000);
  ResetDirCache();
  EXPECT_EQ(CachedFileStamp("sub/link/../f", 0), S(3000));
  EXPECT_EQ(CachedFileStamp("f", 0), S(2000));
}

}  // namespace
