/*
 * Runs the option scan on made-up command lines and checks the macros, targets and settings it
 * leaves behind. Scan calls ScanArguments and then DefineDerivedMacros, in that order because the
 * derived macros are built from the texts the scan gathers. Command lines that must end the run
 * are expected to throw ExitCalled instead.
 */
#include "driver/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config.h"
#include "core/settings.h"
#include "core/symbols.h"
#include "core/targets.h"
#include "core/test_support.h"

namespace {

class Options : public ::testing::Test {
 protected:
  void SetUp() override { ResetForTest(); }
  void Scan(std::vector<std::string> args) {
    args.insert(args.begin(), "vorel");
    // The scan keeps pointers to option arguments, such as the -f name, so their text has to
    // outlive this call.
    storage_ = args;
    std::vector<char*> argv;
    for (std::string& a : storage_) argv.push_back(a.data());
    argv.push_back(nullptr);
    ScanArguments(static_cast<int>(storage_.size()), argv.data());
    DefineDerivedMacros();
  }
  std::string Value(const char* name) {
    SymbolEntry* e = GetSymbol(name, MacroTable, false);
    if (e == nullptr) return "(undefined)";
    return e->value ? e->value : "";
  }
  std::vector<std::string> storage_;
};

// The f of -vf is dropped from MFLAGS, while the w of -vmw stays because it follows a v. In the
// row -f x -k, the lone dash left by -f is taken off again, so only -k remains.
TEST_F(Options, MflagsAndMakeflags) {
  struct Case {
    std::vector<std::string> args;
    const char* mflags;
    const char* makeflags;
  } cases[] = {
      {{"-kn"}, "-kn", "kn"}, {{"-f", "x", "-k"}, "-k", "k"},
      {{"-P4"}, "-P4", "P4"}, {{}, "", "(undefined)"},
      {{"-vf"}, "-v", "v"},   {{"-K", "st.mk", "-W", "a", "-w", "b", "-s"}, "-s", "s"},
      {{"-vmw"}, "-vmw", "vmw"},
  };
  for (const Case& c : cases) {
    ResetForTest();
    Scan(c.args);
    EXPECT_EQ(Value("MFLAGS"), c.mflags) << c.args.size();
    EXPECT_EQ(Value("MAKEFLAGS"), c.makeflags) << c.mflags;
  }
}

// -vm is a word of its own because v must be the first letter after the dash.
TEST_F(Options, SettingsFromLetters) {
  Scan({"-nqtukpcXTeS", "-vm"});
  EXPECT_TRUE(TraceOnly && CheckOnly && TouchOnly && ForceUpdate && KeepGoing && PrintDump);
  EXPECT_TRUE(NonStdComments && IgnoreShebang);
  EXPECT_FALSE(TransitiveClosure);
  EXPECT_EQ(EnvImportWhen, 'e');
  EXPECT_EQ(Verbosity, VERBOSE_MAKE);
  EXPECT_TRUE(GlobalAttributes & ATTR_SEQUENTIAL);
}

// With no letters after the v no bit gets set, and a Verbosity still at 0 becomes 0x3f.
TEST_F(Options, VerbosityAloneSetsAllSixBits) {
  Scan({"-v"});
  EXPECT_EQ(Verbosity, 0x3f);
}

TEST_F(Options, AssignmentsAndTargets) {
  Scan({"CFLAGS=-O", "LIST+=x", "all", "lib"});
  EXPECT_EQ(Value("CFLAGS"), "-O");
  EXPECT_TRUE(GetSymbol("CFLAGS", MacroTable, false)->flags & MACRO_PRECIOUS);
  EXPECT_EQ(Value("MAKEMACROS"), "CFLAGS=\"-O\" LIST+=\"x\"");
  EXPECT_EQ(Value("MAKETARGETS"), "all lib");
  EXPECT_TRUE(TargetKnown);
  PrereqLink* l = TARGETS_TARGET->prereqs;
  ASSERT_NE(l, nullptr);
  EXPECT_STREQ(l->cell->entry->name, "all");
  EXPECT_TRUE(l->cell->attrs & ATTR_GOAL);
  EXPECT_TRUE(l->cell->state & STATE_HAS_RULE);
  EXPECT_EQ(Value("%"), "$@");
}

TEST_F(Options, WhatIfTargets) {
  Scan({"-w", "a", "-W", "b"});
  // This comes from -w; -W marks its target without turning tracing on.
  EXPECT_TRUE(TraceOnly);
  EXPECT_TRUE(GetSymbol("a", TargetTable, false)->cell->attrs & ATTR_WHAT_IF);
  EXPECT_TRUE(GetSymbol("b", TargetTable, false)->cell->attrs & ATTR_WHAT_IF);
}

TEST_F(Options, LongCommandLinesFitTheirBuffers) {
  std::vector<std::string> args;
  for (int i = 0; i < 3000; ++i) args.push_back("-k");
  args.push_back("MAXLINELENGTH=600");
  args.push_back("-n");
  Scan(args);
  std::string mflags = Value("MFLAGS");
  // Each of the 3001 option words adds three characters, as in "-k ", and the value lacks the last
  // blank, which gives 9002. The assignment adds nothing.
  EXPECT_EQ(mflags.size(), 3001 * 3 - 1);
  EXPECT_EQ(mflags.substr(mflags.size() - 5), "-k -n");
}

TEST_F(Options, LongTargetAndAssignmentListsKeepEveryWord) {
  // The lists grow in place; their speed is measured in bench/cli_bench.sh.
  constexpr int kWords = 5000;
  std::vector<std::string> args;
  for (int i = 0; i < kWords; ++i) {
    args.push_back(Numbered("t", i));
    args.push_back(Numbered("m", i, "=v"));
  }
  Scan(args);
  std::string targets = Value("MAKETARGETS");
  std::string macros = Value("MAKEMACROS");
  EXPECT_EQ(targets.substr(0, 6), "t0 t1 ");
  EXPECT_EQ(targets.substr(targets.size() - 6), " t4999");
  EXPECT_EQ(macros.substr(0, 13), "m0=\"v\" m1=\"v\"");
  EXPECT_EQ(macros.substr(macros.size() - 10), " m4999=\"v\"");
}

// -kv fails because v is not the first letter, -vz and -y because of unknown letters, and the
// other rows because a letter or argument is missing or -f is repeated.
TEST_F(Options, Fatals) {
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{{"-"},
                                                                             {"-P"},
                                                                             {"-f", "a", "-f", "b"},
                                                                             {"-w"},
                                                                             {"-W"},
                                                                             {"-f"},
                                                                             {"-kv"},
                                                                             {"-vz"},
                                                                             {"-y"}}) {
    // A makefile name kept from an earlier row would make a later -f fail for the wrong reason.
    ResetForTest();
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_THROW(Scan(args), ExitCalled) << args[0];
    std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(err.empty()) << args[0];
  }
}

}  // namespace
