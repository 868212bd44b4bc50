/*
 * Feeds makefile lines for special targets through the rule reader and checks what they leave
 * behind: prerequisite lists and recipes on cells, macros, environment variables, or text on
 * stderr. The lookup from name to code is tested apart from that, with a table. The fixture resets
 * the rule state before each test, because cells and macros outlive a ReadRules call; several
 * tests rely on this to check a later rule against the result of an earlier one.
 */
#include "reader/dot_targets.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/config.h"
#include "core/settings.h"
#include "core/symbols.h"
#include "core/targets.h"
#include "reader/line_reader.h"
#include "reader/rule_fixture_test.h"
#include "reader/rule_stmt.h"

namespace {

class SpecialTarget : public ::testing::Test {
 protected:
  void SetUp() override { ResetRulesForTest(); }
  // Gives "(none)" both for an undefined macro and for one without a value, so EXPECT_STREQ shows
  // a readable string instead of a null pointer.
  static const char* Value(const char* macro) {
    SymbolEntry* e = GetSymbol(macro, MacroTable, false);
    return e != nullptr && e->value != nullptr ? e->value : "(none)";
  }
};

// .SOURCE.c and even .SUFFIXESx give kSpecialSource because those two names match by prefix, while
// .INCLUDEX gives 0. Case counts, so .error is not special. The plural suite name keeps this plain
// TEST apart from the fixture's suite: googletest fails a suite that mixes TEST and TEST_F.
TEST(SpecialTargets, Codes) {
  struct {
    const char* name;
    int code;
  } cases[] = {
      {".ERROR", kSpecialOrdinary},
      {".EXIT", kSpecialExit},
      {".EXPORT", kSpecialExport},
      {".GROUPPROLOG", kSpecialOrdinary},
      {".GROUPEPILOG", kSpecialOrdinary},
      {".IMPORT", kSpecialImport},
      {".INCLUDE", kSpecialInclude},
      {".INCLUDEDIRS", kSpecialOrdinary},
      {".KEEP_STATE", kSpecialKeepState},
      {".MAKEFILES", kSpecialOrdinary},
      {".REMOVE", kSpecialOrdinary},
      {".SOURCE", kSpecialSource},
      {".SOURCE.c", kSpecialSource},
      {".SUFFIXES", kSpecialSource},
      {".SUFFIXESx", kSpecialSource},
      {".SOURC", 0},
      {".error", 0},
      {".INCLUDEX", 0},
      {".SILENT", 0},
      {"INCLUDE", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(SpecialTargetOf(c.name), c.code) << c.name;
}

TEST_F(SpecialTarget, SourceListsAreReplacedExtendedAndEmptied) {
  // The :^ operator puts its names in front, so "a b" followed by "c" becomes "c a b"; .SOURCE.c
  // keeps a list of its own.
  ReadRules({".SOURCE : a b", ".SOURCE :^ c", ".SOURCE.c : x"});
  TargetCell* source = Existing(".SOURCE");
  EXPECT_EQ(PrereqNames(source), "c a b");
  EXPECT_EQ(PrereqNames(Existing(".SOURCE.c")), "x");
  EXPECT_TRUE(source->state & STATE_SPECIAL);
  ReadRules({".SOURCE :- d e"});
  EXPECT_EQ(PrereqNames(source), "d e");
  // With no prerequisites the operator decides: :^ has nothing to add and leaves "d e" in place,
  // while the bare colon below empties the list.
  ReadRules({".SOURCE :^"});
  EXPECT_EQ(PrereqNames(source), "d e");
  ReadRules({".SOURCE :"});
  EXPECT_EQ(PrereqNames(source), "");
  EXPECT_EQ(TARGETS_TARGET->prereqs, nullptr);
  EXPECT_FALSE(TargetKnown);
}

TEST_F(SpecialTarget, OrdinarySpecialRulesTakeASecondRecipe) {
  // The second .ERROR rule replaces "echo one"; it neither appends to the recipe nor is refused as
  // a duplicate.
  ReadRules({".ERROR : ; echo one", ".ERROR :", "\techo two", ".INCLUDEDIRS : inc"});
  TargetCell* error = Existing(".ERROR");
  EXPECT_EQ(RecipeText(error), "echo two");
  EXPECT_EQ(error->state & (STATE_SPECIAL | STATE_HAS_RULE), STATE_SPECIAL | STATE_HAS_RULE);
  EXPECT_EQ(PrereqNames(Existing(".INCLUDEDIRS")), "inc");
  EXPECT_FALSE(TargetKnown);
  EXPECT_EQ(TARGETS_TARGET->prereqs, nullptr);
}

TEST_F(SpecialTarget, ImportAndExport) {
  ::setenv("VOREL_T_IMPORTED", "  spaced  ", 1);
  ::unsetenv("VOREL_T_MISSING");
  // .IGNORE lets the missing variable pass, and no macro is made for it. The blanks around the
  // imported value must survive.
  ReadRules({".IMPORT .IGNORE : VOREL_T_IMPORTED VOREL_T_MISSING"});
  EXPECT_STREQ(Value("VOREL_T_IMPORTED"), "  spaced  ");
  EXPECT_EQ(GetSymbol("VOREL_T_MISSING", MacroTable, false), nullptr);

  DefineMacroText("VOREL_T_EXPORTED", "out", 0);
  DefineMacroText("VOREL_T_EMPTY", "", 0);
  ReadRules({".EXPORT : VOREL_T_EXPORTED VOREL_T_EMPTY NOT_A_MACRO"});
  ASSERT_NE(std::getenv("VOREL_T_EXPORTED"), nullptr);
  EXPECT_STREQ(std::getenv("VOREL_T_EXPORTED"), "out");
  // An empty macro is exported as an empty string, which getenv tells apart from an unset name.
  ASSERT_NE(std::getenv("VOREL_T_EMPTY"), nullptr);
  EXPECT_STREQ(std::getenv("VOREL_T_EMPTY"), "");
  EXPECT_EQ(std::getenv("NOT_A_MACRO"), nullptr);
}

TEST_F(SpecialTarget, KeepStateAndExit) {
  ReadRules({".KEEP_STATE :"});
  EXPECT_STREQ(Value(".KEEP_STATE"), "_state.mk");
  DefineMacroText(".KEEP_STATE", "mine.mk", MACRO_FINAL);
  ReadRules({".KEEP_STATE : ignored"});
  EXPECT_STREQ(Value(".KEEP_STATE"), "mine.mk");
  ReadRules({".EXIT :", "after : x"});
  EXPECT_EQ(Existing("after"), nullptr);
  // ReadLogicalLine clears the flag when it reports the early end of input, so a later read starts
  // normally.
  EXPECT_EQ(IgnoreRemainder, 0);
}

TEST_F(SpecialTarget, Diagnostics) {
  struct {
    std::initializer_list<const char*> lines;
    // The exact stderr text; an empty string means the lines must pass in silence.
    const char* output;
  } cases[] = {
      {{".INCLUDE :"}, "vorel:  Error -- No .INCLUDE file(s) specified\n"},
      {{".INCLUDE : vorel_no_such.mk"},
       "vorel:  Error -- Include file vorel_no_such.mk, not found\n"},
      {{".INCLUDE : <vorel_no_such.mk>"},
       "vorel:  Error -- Include file vorel_no_such.mk, not found\n"},
      {{".INCLUDE .IGNORE : vorel_no_such.mk"}, ""},
      {{".INCLUDE .FIRST .IGNORE : vorel_a.mk vorel_b.mk"}, ""},
      {{".INCLUDE .FIRST : vorel_a.mk vorel_b.mk"}, "vorel:  Error -- No include file was found\n"},
      {{".INCLUDE .IGNORE .SILENT : vorel_no_such.mk"},
       "vorel:  Warning -- Extra attributes ignored\n"},
      {{".IMPORT : VOREL_T_MISSING"},
       "vorel:  Error -- Imported macro `VOREL_T_MISSING' not found\n"},
      {{".EXPORT :: PATH"}, "vorel:  Warning -- Modifier(s) for operator ignored\n"},
      {{".EXPORT .PRECIOUS : PATH"}, "vorel:  Warning -- Extra attributes ignored\n"},
      {{".SOURCE :: x"}, "vorel:  Warning -- Modifier(s) for operator ignored\n"},
      {{".SOURCE :-^ x"}, ""},
      {{".SOURCE .NOSTATE : x"}, "vorel:  Warning -- Extra attributes ignored\n"},
      {{".KEEP_STATE :! x"}, "vorel:  Warning -- Modifier(s) for operator ignored\n"},
      {{".ERROR .SILENT :: x ; echo"}, ""},
  };
  ::unsetenv("VOREL_T_MISSING");
  for (const auto& c : cases) {
    // SetUp runs once for the whole test, so each case has to clear the rules of the one before
    // it.
    ResetRulesForTest();
    EXPECT_EQ(StderrOf(c.lines), c.output) << *c.lines.begin();
  }
}

}  // namespace
