/*
 * Drives the recipe checksum file through whole runs: a test puts text under a temporary name or
 * leaves it absent, calls ReadStateFile, asks StateChanged about hand-built targets, calls
 * WriteStateFile and compares what is left on disk. Reading comes first because it sets the file
 * name, without which the other two do nothing. The records live in globals of the state code, so
 * the fixture resets them around each test, and loops over several files reset them for each one.
 */
#include "make/state.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/symbols.h"
#include "core/targets.h"
#include "core/test_support.h"

namespace fs = std::filesystem;

namespace {

// Checksums below are HashName sums worked out by hand for PWD "/w":
// HashName("t") = 117, HashName("/w") = 6184, HashName("cc -o t") = 1270572317.
constexpr const char* kT = "1270578618";         // t, recipe "cc -o t"
constexpr const char* kTChanged = "3793347545";  // t, recipe "cc -O -o t"

class StateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForTest();
    ResetStateFile();
    dir_ = MakeTempDir("vorel-state-");
    ASSERT_FALSE(dir_.empty());
    path_ = dir_ + "/_state.mk";
    DefineMacroText(".KEEP_STATE", path_.c_str(), MACRO_FINAL);
    // The directory is part of every checksum, so it is pinned to keep the expected sums the same
    // wherever the test runs.
    DefineMacroText("PWD", "/w", MACRO_FINAL);
  }
  void TearDown() override {
    ResetStateFile();
    fs::remove_all(dir_);
  }

  static TargetCell* Target(const char* name, const char* recipe) {
    TargetCell* c = MakeTargetCellFor(name);
    c->state |= STATE_HAS_RULE;
    c->recipe = recipe ? AddRecipeLine(recipe, nullptr, false, false) : nullptr;
    return c;
  }
  // The recipe goes in the middle slot, between the group prolog and epilog, as in
  // GroupRecipeSlots; a null slot adds nothing to the sum.
  static int Changed(TargetCell* c, RecipeLine* prolog = nullptr, RecipeLine* epilog = nullptr) {
    RecipeLine* slots[3] = {prolog, c->recipe, epilog};
    return StateChanged(c, slots, 3);
  }

  // Backdates the file to second 1000, so that MTime shows whether it was rewritten.
  void Put(const std::string& text, time_t mtime = 1000) {
    std::ofstream(path_, std::ios::binary) << text;
    struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path_.c_str(), times, 0), 0);
  }
  std::string Get() {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  time_t MTime() {
    struct stat st;
    return stat(path_.c_str(), &st) == 0 ? st.st_mtime : 0;
  }
  std::vector<std::string> DirEntries() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    return names;
  }
  static std::string Rec(const char* name, const char* rule, const char* dir, const char* sum) {
    return std::string(name) + "\n" + rule + "\n" + dir + "\n" + sum + "\n";
  }

  std::string dir_, path_;
};

// A target without a record gets one at once and counts as unchanged, so all five calls give 0.
// The phony, ATTR_NOSTATE and .REMOVE targets are turned away before a record is made. Having no
// recipe, u sums to 118 + 0 + 6184 = 6302.
TEST_F(StateTest, FirstRunRecordsEveryCheckedTarget) {
  ReadStateFile();
  EXPECT_EQ(StateFileName(), path_);
  TargetCell* t = Target("t", "cc -o t");
  TargetCell* u = Target("u", nullptr);
  TargetCell* p = Target("p", "x");
  p->attrs |= ATTR_PHONY;
  TargetCell* n = Target("n", "x");
  n->attrs |= ATTR_NOSTATE;
  TargetCell* r = Target(".REMOVE", "rm");
  for (TargetCell* c : {t, u, p, n, r}) EXPECT_EQ(Changed(c), 0);
  WriteStateFile();
  EXPECT_EQ(Get(), "20\n" + Rec("t", "0", "6184", kT) + Rec("u", "0", "6184", "6302"));
  EXPECT_EQ(DirEntries(), std::vector<std::string>{"_state.mk"});  // nothing left beside it
}

TEST_F(StateTest, UnchangedRunLeavesTheFileAlone) {
  Put("20\n" + Rec("t", "0", "6184", kT));
  ReadStateFile();
  EXPECT_EQ(Changed(Target("t", "cc -o t")), 0);
  // No record was added and no checksum committed, so this returns before opening anything.
  WriteStateFile();
  EXPECT_EQ(MTime(), 1000);
}

TEST_F(StateTest, ChangedRecipeIsRecordedOnceTheTargetIsMade) {
  std::string old = "20\n" + Rec("t", "0", "6184", kT);
  Put(old);
  ReadStateFile();
  TargetCell* t = Target("t", "cc -O -o t");
  EXPECT_EQ(Changed(t), 1);
  // Not made (stopped, or only asked with -q): the old checksum stays, so
  // the next run still rebuilds.
  WriteStateFile();
  EXPECT_EQ(Get(), old);
  EXPECT_EQ(MTime(), 1000);
  EXPECT_EQ(Changed(t), 1);
  // ATTR_UPDATED without ATTR_FAILED lets the waiting checksum replace the old one. The next
  // StateChanged call does that itself before comparing, so it finds the sums equal, and the write
  // after it has something to save.
  t->attrs |= ATTR_UPDATED;
  EXPECT_EQ(Changed(t), 0);  // made earlier in this run
  WriteStateFile();
  EXPECT_EQ(Get(), "20\n" + Rec("t", "0", "6184", kTChanged));
}

TEST_F(StateTest, PrologAndEpilogCountForEveryTarget) {
  ReadStateFile();
  RecipeLine* pro = AddRecipeLine("echo pro", nullptr, false, false);
  RecipeLine* epi = AddRecipeLine("echo epi", nullptr, false, false);
  TargetCell* t = Target("t", "cc -o t");  // has neither .PROLOG nor .EPILOG
  EXPECT_EQ(Changed(t, pro, epi), 0);
  WriteStateFile();
  // The sum is 6301 for name, rule number and directory plus the hashes of the three recipe lines,
  // kept in 32 bits.
  EXPECT_EQ(Get(), "20\n" + Rec("t", "0", "6184", "2487960279"));
}

TEST_F(StateTest, KeyIsNameRuleNumberAndDirectory) {
  ReadStateFile();
  TargetCell* t = Target("t", "cc -o t");
  EXPECT_EQ(Changed(t), 0);
  DefineMacroText("PWD", "/v", MACRO_FINAL);
  EXPECT_EQ(Changed(t), 0);  // made from another directory: a record of its own
  DefineMacroText("PWD", "/w", MACRO_FINAL);
  TargetCell rule2 = *t;  // a '::' rule cell shares its container's name
  rule2.rule_number = 2;
  EXPECT_EQ(Changed(&rule2), 0);
  // A negative number has to come through the signed 16-bit field; without recipe lines the sum is
  // 117 - 1 + 6184 = 6300.
  rule2.rule_number = -1;
  RecipeLine* none[3] = {nullptr, nullptr, nullptr};
  EXPECT_EQ(StateChanged(&rule2, none, 3), 0);
  WriteStateFile();
  // HashName("/v") = 47 * 129 + 118 + 2.
  EXPECT_EQ(Get(), "20\n" + Rec("t", "0", "6184", kT) + Rec("t", "0", "6183", "1270578617") +
                       Rec("t", "2", "6184", "1270578620") + Rec("t", "-1", "6184", "6300"));
}

TEST_F(StateTest, TraceOnlyNeitherDecidesNorWrites) {
  Put("20\n" + Rec("t", "0", "6184", kT));
  TraceOnly = true;
  ReadStateFile();
  TargetCell* t = Target("t", "cc -O -o t");
  EXPECT_EQ(Changed(t), 0);
  EXPECT_EQ(Changed(Target("new", "x")), 0);
  t->attrs |= ATTR_UPDATED;
  WriteStateFile();
  EXPECT_EQ(MTime(), 1000);
}

// The gone target has no cell in this run, so its record is skipped, yet the width is taken over
// all records: 27 characters + 2 = 29. The record of t stays because t is defined, though it is
// never checked; the new record for u is what makes a write due.
TEST_F(StateTest, RecordsOfUnknownTargetsAreDroppedButWidenTheFile) {
  Put("20\n" + Rec("a_target_that_has_gone_away", "0", "6184", "5") + Rec("t", "0", "6184", kT));
  ReadStateFile();
  Target("t", "cc -o t");
  EXPECT_EQ(Changed(Target("u", nullptr)), 0);
  WriteStateFile();
  EXPECT_EQ(Get(), "29\n" + Rec("t", "0", "6184", kT) + Rec("u", "0", "6184", "6302"));
}

TEST_F(StateTest, NoStateFileNameMeansNoState) {
  DefineMacroText(".KEEP_STATE", "", MACRO_FINAL);
  ReadStateFile();
  EXPECT_EQ(Changed(Target("t", "cc -o t")), 0);
  WriteStateFile();
  EXPECT_EQ(DirEntries().size(), 0u);
}

// Numbers are cut to their field: 4294967297 wraps to 1 in 32 bits, 70000 becomes 70000 - 65536 =
// 4464 as a 16-bit rule number, and x reads as 0. A carriage return ends a number but stays part
// of a name. An incomplete record or a line over one megabyte ends the reading, and the records
// before it are kept.
TEST_F(StateTest, DamagedFilesGiveWhatCanBeRead) {
  std::string long_name(size_t{2} << 20, 'x');  // longer than any name
  struct Row {
    std::string text;
    std::string records;  // name/rule/dir/sum; ...
  } rows[] = {
      {"", ""},
      {"20\n", ""},
      {"-5\nt\n0\n6184\n7\n", ""},  // no width line: no state file
      {"2000000000\nt\n0\n6184\n7\n", "t/0/6184/7;"},
      {"99999999999999999999999\nt\n0\n1\n2\n", "t/0/1/2;"},
      {"garbage\nt\n0\n6184\n7\n", ""},
      {"20\nt\nx\n-1\n4294967297\n", "t/0/4294967295/1;"},
      {"20\nt\n70000\n 12abc\n+3\n", "t/4464/12/3;"},
      {"20\nt\n0\n6184\n", ""},                      // truncated record
      {"20\nt\n0\n6184\n1\nu\n0\n", "t/0/6184/1;"},  // last one lost
      {"20\nt\n0\n6184\n77", "t/0/6184/77;"},        // no final newline
      {"20\nt\n0\n1\n2\n" + long_name + "\n0\n1\n2\nu\n0\n3\n4\n", "t/0/1/2;"},
      {"20\r\nt\r\n0\r\n1\r\n2\r\n", "t\r/0/1/2;"},
      {"20\nabcdefghijklmnopqrstuvwxyz\n1\n2\n3\n", "abcdefghijklmnopqrstuvwxyz/1/2/3;"},
      {std::string("20\na\0b\n0\n1\n2\nt\n0\n3\n4\n", 22), "a/0/1/2;t/0/3/4;"},
  };
  for (const Row& r : rows) {
    // ReadStateFile appends to the list, so the last row's records must go first.
    ResetStateFile();
    Put(r.text);
    ReadStateFile();
    std::string got;
    for (const StateRecord* s = FirstStateRecord(); s != nullptr; s = s->next)
      got += std::string(s->name) + "/" + std::to_string(s->rule_number) + "/" +
             std::to_string(s->dir_hash) + "/" + std::to_string(s->checksum) + ";";
    EXPECT_EQ(got, r.records) << r.text.substr(0, 40);
  }
}

TEST_F(StateTest, WriteFailureIsFatalAndKeepsNoHalfFile) {
  std::string bad = dir_ + "/no/such/dir/_state.mk";
  DefineMacroText(".KEEP_STATE", bad.c_str(), MACRO_FINAL);
  ReadStateFile();
  EXPECT_EQ(Changed(Target("t", "cc -o t")), 0);
  testing::internal::CaptureStderr();
  // The exception leaves WriteStateFile with its re-entry guard still set; ResetStateFile in
  // TearDown clears it.
  EXPECT_THROW(WriteStateFile(), ExitCalled);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "vorel:  Error -- Cannot open file " + bad + " for write\n");
}

TEST_F(StateTest, NoStateFileIsWrittenOver) {
  // A device, a directory or a file of other text under the name is left
  // as it is, with one warning, however often the records change.
  std::string text = dir_ + "/text.mk";
  std::ofstream(text) << "all :\n\techo hi\n";
  for (const std::string& name : {std::string("/dev/full"), dir_, text}) {
    ResetStateFile();
    DefineMacroText(".KEEP_STATE", name.c_str(), MACRO_FINAL);
    testing::internal::CaptureStderr();
    ReadStateFile();
    EXPECT_EQ(Changed(Target("t", "cc -o t")), 0);
    WriteStateFile();
    // Another new record asks for another write, which must stay silent: the refusal is remembered
    // until ResetStateFile.
    EXPECT_EQ(Changed(Target("u", "cc -o u")), 0);
    WriteStateFile();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vorel:  Warning -- File `" + name +
                  "' is not a state file: it is neither read nor written\n");
  }
  std::ifstream in(text);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "all :\n\techo hi\n");
}

// The kind of path is checked before any content is read; reading such a device to its end would
// never finish.
TEST_F(StateTest, EndlessDevicesAreNotRead) {
  for (const char* device : {"/dev/zero", "/dev/urandom"}) {
    ResetStateFile();
    DefineMacroText(".KEEP_STATE", device, MACRO_FINAL);
    ReadStateFile();
    EXPECT_EQ(FirstStateRecord(), nullptr);
  }
}

// Renaming the new file over path_ would turn the link into a regular file, so the writer resolves
// the link and replaces real.mk; Get then reads the result through the link.
TEST_F(StateTest, SymbolicLinkIsWrittenThrough) {
  std::string real = dir_ + "/real.mk";
  std::ofstream(real) << "20\n";
  fs::create_symlink(real, path_);
  ReadStateFile();
  EXPECT_EQ(Changed(Target("t", "cc -o t")), 0);
  WriteStateFile();
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_EQ(Get(), "20\n" + Rec("t", "0", "6184", kT));
}

}  // namespace
