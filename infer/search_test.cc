#include "infer/search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/symbols.h"
#include "core/targets.h"
#include "driver/startup.h"
#include "sys/os.h"

namespace fs = std::filesystem;

namespace {

TEST(SuffixOf, Table) {
  struct Case {
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {"foo.c", ".c"}, {"a.b.o", ".o"},           {"noext", ".NULL"},       {nullptr, ".NULL"},
      {"", ".NULL"},   {"dir.d/file", ".d/file"}, {".profile", ".profile"}, {"trailing.", "."},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(SuffixOf(c.name), c.expected) << (c.name ? c.name : "null");
}

class Search : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_dir_ = fs::current_path();
    dir_ = fs::temp_directory_path() /
           ("vorel_search_" +
            std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    Fresh();
  }
  void TearDown() override {
    fs::current_path(saved_dir_);
    fs::remove_all(dir_);
    ResetRunState();
  }
  static void Fresh() {
    ResetRunState();
    InitBuiltinMacros(GetSwitchChar(), GetCwd());
    // Files come and go between cases: ask the file system every time.
    DefineMacroText(".DIRCACHE", "", MACRO_FINAL);
  }
  static void Touch(const std::string& name, int64_t seconds) {
    fs::path p(name);
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream(name) << "x\n";
    fs::last_write_time(p, fs::file_time_type::clock::from_sys(
                               std::chrono::sys_seconds(std::chrono::seconds(seconds))));
  }
  // The list cell of name with the given directories.
  static void List(const char* name, std::vector<const char*> dirs) {
    TargetCell* list = MakeTargetCellFor(name);
    for (const char* d : dirs) AddPrereq(list, MakeTargetCellFor(d), false, true);
  }
  fs::path saved_dir_, dir_;
};

TEST_F(Search, SourceLists) {
  struct Case {
    std::vector<std::pair<const char*, std::vector<const char*>>> lists;
    std::vector<std::pair<const char*, int64_t>> files;
    const char* target;
    int mode;
    int64_t time;
    const char* file_name;
  };
  const Case cases[] = {
      {{{".SOURCE", {".NULL", "src"}}}, {{"src/foo.c", 1000}}, "foo.c", 1, 1000, "src/foo.c"},
      {{{".SOURCE", {".NULL", "src"}}}, {{"src/foo.c", 1000}}, "foo.c", 0, 1000, "foo.c"},
      // The plain name wins when .NULL comes first.
      {{{".SOURCE", {".NULL", "src"}}},
       {{"src/foo.c", 1000}, {"foo.c", 2000}},
       "foo.c",
       1,
       2000,
       "foo.c"},
      // .SOURCE.suffix is searched first, then .SOURCE.
      {{{".SOURCE.c", {"cdir"}}, {".SOURCE", {".NULL"}}},
       {{"foo.c", 3000}},
       "foo.c",
       1,
       3000,
       "foo.c"},
      {{{".SOURCE.c", {"cdir"}}, {".SOURCE", {".NULL"}}},
       {{"foo.c", 3000}, {"cdir/foo.c", 4000}},
       "foo.c",
       1,
       4000,
       "cdir/foo.c"},
      // Found nowhere: the first directory tried; a .NULL there gives way to
      // the first directory of the next list.
      {{{".SOURCE", {"obj", ".NULL"}}}, {}, "foo.o", 1, 0, "obj/foo.o"},
      {{{".SOURCE.o", {".NULL", "x"}}, {".SOURCE", {"obj"}}}, {}, "foo.o", 1, 0, "obj/foo.o"},
      {{{".SOURCE.o", {".NULL"}}, {".SOURCE", {".NULL", "obj"}}}, {}, "foo.o", 1, 0, "foo.o"},
      // Mode -1 leaves the name alone when the file is missing.
      {{{".SOURCE", {"obj"}}}, {}, "foo.o", -1, 0, "foo.o"},
      {{{".SOURCE", {"obj"}}}, {{"obj/foo.o", 5}}, "foo.o", -1, 5, "obj/foo.o"},
      // A name without a dot uses .SOURCE.NULL; dir.d/file uses .SOURCE.d/file.
      {{{".SOURCE.NULL", {"bin"}}}, {{"bin/prog", 7}}, "prog", 1, 7, "bin/prog"},
      {{{".SOURCE.d/file", {"top"}}},
       {{"top/dir.d/file", 8}},
       "dir.d/file",
       1,
       8,
       "top/dir.d/file"},
      // An empty list leaves the time as it was.
      {{{".SOURCE", {}}}, {{"foo.c", 9}}, "foo.c", 1, 0, "foo.c"},
  };
  int i = 0;
  for (const Case& c : cases) {
    fs::current_path(saved_dir_);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    Fresh();
    for (auto& [name, dirs] : c.lists) List(name, dirs);
    for (auto& [name, t] : c.files) Touch(name, t);
    TargetCell* cell = MakeTargetCellFor(c.target);
    LocateTarget(cell, c.mode, 0);
    EXPECT_EQ(cell->time, c.time * kStampsPerSecond) << "case " << i;
    EXPECT_STREQ(cell->file_name, c.file_name) << "case " << i;
    EXPECT_EQ((cell->state & STATE_TIME_KNOWN) != 0, c.time != 0) << "case " << i;
    EXPECT_EQ(FoundPath, nullptr);
    ++i;
  }
}

TEST_F(Search, RenamedAgainAndWhatIf) {
  List(".SOURCE", {".NULL", "$(DIR)"});
  Touch("one/foo.c", 100);
  Touch("two/foo.c", 200);
  TargetCell* cell = MakeTargetCellFor("foo.c");
  // A directory that names a macro is expanded at each search.
  DefineMacroText("DIR", "one", 0);
  LocateTarget(cell, 1, 0);
  EXPECT_STREQ(cell->file_name, "one/foo.c");
  DefineMacroText("DIR", "two", 0);
  LocateTarget(cell, 1, 0);
  EXPECT_STREQ(cell->file_name, "two/foo.c");
  EXPECT_EQ(cell->time, 200 * kStampsPerSecond);
  EXPECT_NE(cell->attrs & ATTR_OWNS_FILE_NAME, 0u);
  // Back to the plain name: no longer owned.
  Touch("foo.c", 300);
  LocateTarget(cell, 1, 0);
  EXPECT_EQ(cell->file_name, cell->entry->name);
  EXPECT_EQ(cell->attrs & ATTR_OWNS_FILE_NAME, 0u);

  // A -w target that exists looks newer than everything, until it is made.
  cell->attrs |= ATTR_WHAT_IF;
  LocateTarget(cell, 0, 0);
  EXPECT_GT(cell->time, 1000000000 * kStampsPerSecond);
  cell->state |= STATE_MADE;
  LocateTarget(cell, 0, 0);
  EXPECT_EQ(cell->time, 300 * kStampsPerSecond);
}

TEST_F(Search, LibraryMember) {
  // An archive of the members m.o and n.o, recorded at 500.
  std::ofstream("lib.a") << "!<arch>\n"
                         << "m.o/            500         0     0     100644  2         `\nm\n"
                         << "n.o/            500         0     0     100644  2         `\nn\n";
  TargetCell* member = MakeTargetCellFor("m.o");
  member->attrs |= ATTR_LIBRARY_MEMBER;
  member->library = DupStr("lib.a");
  LocateTarget(member, 0, 0);
  EXPECT_EQ(member->time, 500 * kStampsPerSecond);

  // Not found as a file nor as a member: the library is looked for through
  // TMD, the way back to the start directory.
  fs::create_directories("sub");
  fs::current_path("sub");
  DefineMacroText("TMD", "..", MACRO_FINAL);
  TargetCell* other = MakeTargetCellFor("n.o");
  other->attrs |= ATTR_LIBRARY_MEMBER;
  other->library = DupStr("lib.a");
  LocateTarget(other, 0, 0);
  EXPECT_EQ(other->time, 500 * kStampsPerSecond);
  EXPECT_STREQ(other->library, "../lib.a");
}

}  // namespace
