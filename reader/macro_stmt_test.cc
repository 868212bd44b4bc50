/*
 * Runs macro statements one at a time through TryMacroStatement and checks what they leave behind:
 * entries in the macro table, LastMacroName, and the conditional definitions stored on target
 * cells. The operator tokens are first checked alone through ClassifyAssignOp. The reader is reset
 * before and after each fixture test, but within one test the statements share the macro table, so
 * their order matters. Calls that may report an error run inside Capture, where the tests expect
 * status 255 from a fatal error and -1 when the call returned.
 */
#include "reader/macro_stmt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/symbols.h"
#include "core/targets.h"
#include "reader/reader_test_util.h"

namespace {

using reader_test::Capture;

class MacroStatements : public ::testing::Test {
 protected:
  void SetUp() override { reader_test::ResetReader(); }
  void TearDown() override { reader_test::ResetReader(); }

  // Runs the statement on a writable copy; returns its result.
  int Statement(const std::string& line, uint16_t flags = 0) {
    std::string copy = line;
    int r = TryMacroStatement(copy.data(), flags);
    // Only lines that are no statement are compared here. Lines that give 1 must also come back
    // whole, which NoMacroName and PushedDefinitionShadowsAndKeepsTheText check on copies of their
    // own.
    if (r == 0) {
      EXPECT_EQ(copy, line) << "a line that is no statement is left as it was";
    }
    return r;
  }
  // Uses the same lookup as the "*=" operator, so null here is exactly what that operator counts
  // as absent.
  SymbolEntry* Macro(const char* name) { return GetSymbol(name, MacroTable, false); }
  // Keeps an undefined macro apart from one defined without a value. The difference matters
  // because "*=" leaves the second kind alone.
  std::string Value(const char* name) {
    SymbolEntry* e = Macro(name);
    if (e == nullptr) return "<undefined>";
    return e->value != nullptr ? e->value : "<empty>";
  }
};

// Codes are sums of the ASSIGN_ bits: "!*:=" is 32 + 8 + 2 + 1 = 43. After an optional "!", the
// function takes one "*" or "+", then one ":", and must then find exactly "=". So "+*=" fails with
// "*=" left over, and "?:=" fails because "?" is accepted only in the complete token "?=".
TEST(ClassifyAssignOp, Operators) {
  struct Case {
    const char* token;
    int code;
  } cases[] = {
      {"=", 1},   {":=", 3},  {"+=", 5},   {"+:=", 7},  {"*=", 9},    {"*:=", 11},
      {"?=", 17}, {"!=", 33}, {"!:=", 35}, {"!+=", 37}, {"!*:=", 43}, {"!?=", 49},
      {"::=", 0}, {"+*=", 0}, {"*+=", 0},  {"?:=", 0},  {":", 0},     {"", 0},
      {"==", 0},  {"!", 0},   {"!!=", 0},  {"=x", 0},   {"+", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifyAssignOp(c.token), c.code) << c.token;
}

// Lines such as "a : b" are turned down before any token is read, for want of a "=". ".SETDIR=dir"
// does hold a valid operator and is turned down by its name, since it is an attribute of a rule.
TEST_F(MacroStatements, WhatIsAStatement) {
  struct Case {
    const char* line;
    int result;
  } cases[] = {
      {"CC = cl", 1},     {"CC=cl", 1},
      {"CC:=cl", 1},      {"a : b", 0},
      {"a:b", 0},         {"a :: b", 0},
      {"a+b=c", 0},  // the name ends at the first break character
      {".SETDIR=dir", 0}, {".SETDIR=dir a : b", 0},
      {"target", 0},      {"", 0},
      {"   ", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Statement(c.line), c.result) << c.line;
}

// The rows build on each other and must stay in this order. F grows from undefined to "-O", then
// "-O -g", stays so when nothing is appended, and ends as "-O -g -c"; "X *= 1" finds the 2 from
// the row before it.
TEST_F(MacroStatements, Operators) {
  struct Case {
    const char* line;
    const char* name;
    const char* value;  // after the line
  } cases[] = {
      {"CC = cl", "CC", "cl"},
      {"CC=  gcc  ", "CC", "gcc"},
      {"E =", "E", "<empty>"},
      {"F += -O", "F", "-O"},  // no leading blank for an undefined macro
      {"F += -g", "F", "-O -g"},
      {"F +=", "F", "-O -g"},
      {"F +:= -c", "F", "-O -g -c"},
      {"X = 2", "X", "2"},
      {"X *= 1", "X", "2"},
      {"E *= 1", "E", "<empty>"},  // exists, without a value
      {"N *= 1", "N", "1"},
      {"N *:= 2", "N", "1"},
      {"M *:= 3", "M", "3"},
      {"V = a \\\n b", "V", "a  b"},
      {"Q = \"quoted value\" # not cut here", "Q", "\"quoted value\" # not cut here"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Statement(c.line), 1) << c.line;
    EXPECT_EQ(Value(c.name), c.value) << c.line;
    // Holds for the "*=" rows that define nothing too: the name is recorded after the operator has
    // been handled, whether or not the table changed.
    EXPECT_STREQ(LastMacroName, c.name) << c.line;
  }
}

// Only the flag is compared. ":=" goes through DefineExpanded, which adds MACRO_FINAL to the
// flags, while "=" hands them on unchanged.
TEST_F(MacroStatements, ExpandOperatorsMarkTheValueFinal) {
  Statement("L = $(Y)");
  EXPECT_FALSE(Macro("L")->flags & MACRO_FINAL);
  Statement("X := $(Y)");
  EXPECT_TRUE(Macro("X")->flags & MACRO_FINAL);
}

TEST_F(MacroStatements, BangOverridesPrecious) {
  DefineMacroText("P", "1", MACRO_PRECIOUS);
  // A refused redefinition is still a macro statement, so the result is 1 and the caller does not
  // go on to read the line as a rule.
  reader_test::Outcome o = Capture([&] { EXPECT_EQ(Statement("P = 2"), 1); });
  EXPECT_EQ(o.err, "vorel:  Warning -- Macro `P' cannot be redefined\n");
  EXPECT_EQ(Value("P"), "1");
  o = Capture([&] { EXPECT_EQ(Statement("P != 2"), 1); });
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(Value("P"), "2");
  // The operator's "!" also keeps the "redefined after use" warning quiet.
  Macro("P")->flags |= MACRO_REFERENCED;
  // "!+=" has code 37; with ASSIGN_FORCE taken off, 5 is left, the plain append, so the old "2" is
  // joined to "3" with a blank.
  o = Capture([&] { Statement("P !+= 3"); });
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(Value("P"), "2 3");
}

TEST_F(MacroStatements, NoMacroName) {
  // With KeepGoing set, ReportError returns, so the result and the restored line can be examined.
  // The last check clears it to see the same error end the run.
  KeepGoing = true;
  for (const char* line : {"=x", " := x", "+= y", "!= z", "?= t"}) {
    reader_test::Outcome o = Capture([&] {
      std::string copy = line;
      EXPECT_EQ(TryMacroStatement(copy.data(), 0), 1);
      EXPECT_EQ(copy, line);
    });
    EXPECT_EQ(o.err, "vorel:  Error -- No macro name\n") << line;
    EXPECT_EQ(o.status, -1);
  }
  // The error return comes before LastMacroName is assigned, so the null from the reset is still
  // there.
  EXPECT_EQ(LastMacroName, nullptr);
  KeepGoing = false;
  EXPECT_EQ(Capture([&] { Statement("= x"); }).status, 255);
}

TEST_F(MacroStatements, TargetConditionalDefinitions) {
  Statement("A = 1");
  // The text after "?=" is stored unsplit, with its own operator, and is not applied yet. That is
  // why neither tgt nor CFLAGS exists as a macro below, and why LastMacroName still names A.
  EXPECT_EQ(Statement("tgt ?= CFLAGS += -g"), 1);
  EXPECT_EQ(Statement("tgt ?= X=1"), 1);
  EXPECT_EQ(Macro("tgt"), nullptr);
  EXPECT_EQ(Macro("CFLAGS"), nullptr);
  EXPECT_STREQ(LastMacroName, "A");
  TargetCell* cell = MakeTargetCellFor("tgt");
  ASSERT_NE(cell->cond_macros, nullptr);
  EXPECT_STREQ(cell->cond_macros->text, "X=1");  // newest first
  ASSERT_NE(cell->cond_macros->next, nullptr);
  EXPECT_STREQ(cell->cond_macros->next->text, "CFLAGS += -g");

  // Applied as a conditional definition, a "?=" statement is refused.
  KeepGoing = true;
  // MACRO_PUSH marks a stored text being applied for a target, where a further "?=" is not
  // allowed.
  reader_test::Outcome o = Capture([&] { EXPECT_EQ(Statement("t ?= X = 1", MACRO_PUSH), 1); });
  EXPECT_EQ(o.err, "vorel:  Error -- Nested conditional definition [t ?= X = 1] ignored\n");
  KeepGoing = false;
}

TEST_F(MacroStatements, ConditionalDefinitionOnADoubleColonTarget) {
  // The definition lands on the cell of the target's last '::' rule.
  TargetCell* t = MakeTargetCellFor("dc");
  TargetCell* r1 = MakeTargetCellFor("dc-rule-1");
  TargetCell* r2 = MakeTargetCellFor("dc-rule-2");
  // The double-colon target is built by hand: STATE_MULTI_RULE tells AddConditionalDefinition to
  // follow the prerequisite list to its last cell, here r2.
  t->state |= STATE_MULTI_RULE;
  AddPrereq(t, r1, false, true);
  AddPrereq(t, r2, false, true);
  Statement("dc ?= X = 1");
  EXPECT_EQ(t->cond_macros, nullptr);
  EXPECT_EQ(r1->cond_macros, nullptr);
  ASSERT_NE(r2->cond_macros, nullptr);
  EXPECT_STREQ(r2->cond_macros->text, "X = 1");
}

TEST_F(MacroStatements, PushedDefinitionShadowsAndKeepsTheText) {
  // The make engine applies a stored text once per make of the target: the
  // text must come through unchanged.
  Statement("CFLAGS = -O");
  std::string text = "CFLAGS += -g";
  EXPECT_EQ(TryMacroStatement(text.data(), MACRO_PUSH | MACRO_QUIET), 1);
  EXPECT_EQ(text, "CFLAGS += -g");
  EXPECT_EQ(Value("CFLAGS"), "-O -g");
  SymbolEntry* pushed = Macro("CFLAGS");
  // The append read the old "-O" but wrote "-O -g" to a new entry on top, so popping that entry
  // brings the old value back.
  PopMacroEntry(pushed);
  EXPECT_EQ(Value("CFLAGS"), "-O");
}

// The line needs its "=" to get as far as the tokenizer, which then finds no closing quote for the
// first token.
TEST_F(MacroStatements, UnmatchedQuoteInTheName) {
  reader_test::Outcome o = Capture([&] { Statement("\"abc = x"); });
  EXPECT_EQ(o.status, 255);
  EXPECT_EQ(o.err, "vorel:  Error -- Unmatched quote in token\n");
}

}  // namespace
