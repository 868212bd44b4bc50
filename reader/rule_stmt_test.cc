/*
 * Feeds makefile lines to the rule reader and checks the graph it builds: cells, prerequisite
 * links, recipes, flags and printed messages. The classifier tests call single functions and need
 * no state. The fixture tests start from a reset, since target cells, goals and global attributes
 * are shared by the whole process. Within one test, later ReadRules calls add to the graph left by
 * earlier ones, so their order is part of what is tested.
 */
#include "reader/rule_stmt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/settings.h"
#include "core/symbols.h"
#include "core/targets.h"
#include "core/test_support.h"
#include "reader/rule_fixture_test.h"

namespace {

class RuleStatement : public ::testing::Test {
 protected:
  void SetUp() override { ResetRulesForTest(); }
};

// A token must start with a colon and hold only operator characters. "|-:^!:" gives 0, but the
// same characters in "::!^-|" give all six bits: 0x01, 0x02, 0x04, 0x08, 0x10 and 0x20 add up to
// 0x3f. A third colon changes nothing.
TEST(RuleOperators, Classify) {
  struct {
    const char* token;
    int op;
  } cases[] = {
      {":", RULE_OP_COLON},
      {"::", RULE_OP_COLON | RULE_OP_DOUBLE},
      {":::", RULE_OP_COLON | RULE_OP_DOUBLE},
      {":!", RULE_OP_COLON | RULE_OP_EACH},
      {":^", RULE_OP_COLON | RULE_OP_FRONT},
      {":-", RULE_OP_COLON | RULE_OP_REPLACE},
      {":|", RULE_OP_COLON | RULE_OP_SPLIT},
      {"|-:^!:", 0},
      {"::!^-|", 0x3f},
      {":=", 0},
      {":x", 0},
      {"a:", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ClassifyRuleOp(c.token), c.op) << c.token;
}

// Keywords match as whole words and by case, so .SILENTLY and .silent give 0. .SETDIR= counts with
// or without a directory after it, but not without its equals sign.
TEST(RuleOperators, AttributeKeywords) {
  struct {
    const char* word;
    uint32_t bit;
  } cases[] = {
      {".PRECIOUS", ATTR_PRECIOUS},
      {".SILENT", ATTR_SILENT},
      {".SETDIR=src", ATTR_SETDIR},
      {".SETDIR=", ATTR_SETDIR},
      {".SETDIR", 0},
      {".silent", 0},
      {".SILENTLY", 0},
      {".IGNOREGROUP", ATTR_IGNOREGROUP},
      {".GROUP", ATTR_GROUP},
      {".FIRST", ATTR_FIRST},
      {".NOSTATE", ATTR_NOSTATE},
      {".INCLUDE", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(AttributeOf(c.word), c.bit) << c.word;
}

// Only the first rule supplies goals, so d gets no ATTR_GOAL. The targets are sorted by byte
// value: B is 0x42, _ is 0x5f, a is 0x61.
TEST_F(RuleStatement, FirstRuleGivesTheDefaultGoalsInNameOrder) {
  // Byte order: upper case and "_" sort before lower case.
  ReadRules({"b a _c B : x", "d : y"});
  EXPECT_EQ(PrereqNames(TARGETS_TARGET), "B _c a b");
  EXPECT_TRUE(TargetKnown);
  EXPECT_TRUE(Existing("a")->attrs & ATTR_GOAL);
  EXPECT_FALSE(Existing("d")->attrs & ATTR_GOAL);
  EXPECT_TRUE(Existing("a")->state & STATE_RULE_TARGET);
  EXPECT_FALSE(Existing("x")->state & STATE_RULE_TARGET);
}

TEST_F(RuleStatement, AFirstRuleOfOnlyAttributesOrMetaTargetsIsNoGoal) {
  ReadRules({".PRECIOUS : p", "%.o : %.c ; cc", ".ERROR : ; echo", "real : z"});
  EXPECT_EQ(PrereqNames(TARGETS_TARGET), "real");
}

// The prerequisites of .TARGETS are themselves the goals, in written order, so the later rule for
// c adds none.
TEST_F(RuleStatement, TargetsNamingTargetsMakesAGoalKnown) {
  ReadRules({".TARGETS : a b", "c : d"});
  EXPECT_EQ(PrereqNames(TARGETS_TARGET), "a b");
  EXPECT_TRUE(TargetKnown);
}

// The second rule repeats y, which stays a single link in its old place. That rule may bring a
// recipe because the first had none; a further recipe is an error.
TEST_F(RuleStatement, RulesForOneTargetMergeTheirPrerequisites) {
  ReadRules({"a : x y", "a : y z", "\techo a"});
  EXPECT_EQ(PrereqNames(Existing("a")), "x y z");
  EXPECT_EQ(RecipeText(Existing("a")), "echo a");
  EXPECT_EQ(StderrOf({"a : q", "\techo again"}),
            "vorel:  Error -- Multiply defined recipe for target a\n");
}

// New names keep their written order in front of the old ones, so y z go before x. A name already
// linked is not moved: for b only q is new.
TEST_F(RuleStatement, FrontAndReplaceOperators) {
  ReadRules({"a : x", "a :^ y z", "b : p", "b :^ p q", "c : 1 2", "c :- 3"});
  EXPECT_EQ(PrereqNames(Existing("a")), "y z x");
  EXPECT_EQ(PrereqNames(Existing("b")), "q p");  // p keeps its place
  EXPECT_EQ(PrereqNames(Existing("c")), "3");
  ReadRules({"d :^ 1 2"});  // nothing to go in front of
  EXPECT_EQ(PrereqNames(Existing("d")), "1 2");
}

// Prefix characters become flags and leave the text: @ and - set ATTR_SILENT and ATTR_IGNORE on
// the first line, + sets ATTR_USESHELL on the second.
TEST_F(RuleStatement, InlineRecipeAndRecipeLines) {
  ReadRules({"a : b ; @-echo x", "\t+echo y", "c : ;", "e :! f;"});
  TargetCell* a = Existing("a");
  EXPECT_EQ(RecipeText(a), "echo x|echo y");
  EXPECT_EQ(a->recipe->flags, ATTR_SILENT | ATTR_IGNORE);
  EXPECT_EQ(a->recipe->next->flags, ATTR_USESHELL);
  EXPECT_TRUE(a->state & STATE_HAS_RULE);
  ASSERT_NE(Existing("c")->recipe, nullptr);  // an empty recipe is a recipe
  EXPECT_EQ(RecipeText(Existing("c")), "");
  EXPECT_TRUE(Existing("e")->state & STATE_EACH_NEWER);
}

// x keeps LINK_NO_RECIPE although the second rule gives the target a recipe, and that rule marks
// only its own y.
TEST_F(RuleStatement, LinksRememberWhetherTheirRuleHadARecipe) {
  ReadRules({"a : x", "a : y ; cmd"});
  PrereqLink* x = Existing("a")->prereqs;
  EXPECT_EQ(x->flags, LINK_NO_RECIPE);
  EXPECT_EQ(x->next->flags, LINK_INFERRED);
}

TEST_F(RuleStatement, LongListsOfManyRulesKeepTheirLinkFlags) {
  // A long list, so that the links are marked through the list's index:
  // 20 rules without recipe, one with, then one in front and one at the end
  // without again.
  std::vector<std::string> lines;
  for (int i = 0; i < 20; ++i) lines.push_back("a : x" + std::to_string(i));
  lines.push_back("a : r ; cmd");
  lines.push_back("a :^ f");
  lines.push_back("a : z");
  ReadRules(lines);
  const PrereqLink* l = Existing("a")->prereqs;
  ASSERT_EQ(l->cell->entry->name, std::string("f"));
  EXPECT_EQ(l->flags, LINK_NO_RECIPE);
  int n = 0;
  for (l = l->next; l != nullptr; l = l->next, ++n) {
    std::string name = l->cell->entry->name;
    // Only r came from the rule with a recipe; later rules mark it too.
    uint16_t want = name == "r" ? LINK_NO_RECIPE | LINK_INFERRED : LINK_NO_RECIPE;
    EXPECT_EQ(l->flags, want) << name;
  }
  // x0 to x19 are 20 links, and r and z make 22; f was passed before the loop.
  EXPECT_EQ(n, 22);
}

TEST_F(RuleStatement, ManyRulesForOneTargetMarkEveryLink) {
  // Rule after rule for one target, each marking only what it added; the
  // speed of 100,000 such rules is measured in bench/parse_bench.sh.
  constexpr int kRules = 3000;
  std::vector<std::string> lines;
  lines.reserve(kRules);
  for (int i = 0; i < kRules; ++i) lines.push_back("all : x" + std::to_string(i));
  ReadRules(lines);
  int n = 0;
  for (const PrereqLink* l = Existing("all")->prereqs; l != nullptr; l = l->next, ++n)
    ASSERT_EQ(l->flags, LINK_NO_RECIPE);
  EXPECT_EQ(n, kRules);
}

// After a :: rule the links of the target lead to rule cells, numbered from 1, and the real
// prerequisites and recipes hang on those. The target itself keeps no recipe.
TEST_F(RuleStatement, DoubleColonRulesMakeAContainerOfRuleCells) {
  ReadRules({"a :: x", "\techo 1", "a :: y", "\techo 2"});
  TargetCell* a = Existing("a");
  EXPECT_TRUE(a->state & STATE_MULTI_RULE);
  EXPECT_TRUE(a->state & STATE_NO_RECIPE_NEEDED);
  EXPECT_TRUE(a->attrs & ATTR_SEQUENTIAL);
  EXPECT_EQ(a->recipe, nullptr);
  ASSERT_NE(a->prereqs, nullptr);
  ASSERT_NE(a->prereqs->next, nullptr);
  TargetCell* r1 = a->prereqs->cell;
  TargetCell* r2 = a->prereqs->next->cell;
  EXPECT_EQ(a->prereqs->next->next, nullptr);
  EXPECT_EQ(r1->rule_number, 1);
  EXPECT_EQ(r2->rule_number, 2);
  EXPECT_EQ(PrereqNames(r1), "x");
  EXPECT_EQ(PrereqNames(r2), "y");
  EXPECT_EQ(RecipeText(r1), "echo 1");
  EXPECT_EQ(RecipeText(r2), "echo 2");
  // Rule cells share the name of their container, so STATE_MULTI_RULE tells them apart. The goal
  // list must hold the container, which leads to both rules.
  EXPECT_FALSE(r2->state & STATE_MULTI_RULE);
  EXPECT_STREQ(r2->entry->name, "a");
  EXPECT_EQ(PrereqNames(TARGETS_TARGET), "a");
  EXPECT_EQ(TARGETS_TARGET->prereqs->cell, a);
}

// The : rule already read becomes rule cell 1 with its prerequisite and recipe, and the :: rule
// becomes cell 2. Once the target is a container, a further : rule is refused.
TEST_F(RuleStatement, ColonThenDoubleColonMovesTheFirstRuleIntoRuleCellOne) {
  ReadRules({"a : x", "\techo 1", "a :: y", "\techo 2"});
  TargetCell* a = Existing("a");
  ASSERT_NE(a->prereqs, nullptr);
  ASSERT_NE(a->prereqs->next, nullptr);
  EXPECT_EQ(PrereqNames(a->prereqs->cell), "x");
  EXPECT_EQ(RecipeText(a->prereqs->cell), "echo 1");
  EXPECT_EQ(a->prereqs->cell->rule_number, 1);
  EXPECT_EQ(PrereqNames(a->prereqs->next->cell), "y");
  EXPECT_EQ(RecipeText(a->prereqs->next->cell), "echo 2");
  EXPECT_EQ(a->prereqs->next->cell->rule_number, 2);
  EXPECT_EQ(a->prereqs->next->next, nullptr);
  EXPECT_EQ(StderrOf({"a : z"}), "vorel:  Error -- ':' vs '::' inconsistency in rules for a\n");
}

// Attributes may stand before or after the target names. They apply to the targets of that rule
// and do not pass to prerequisites such as d.
TEST_F(RuleStatement, AttributesOnTargetsOrGlobally) {
  ReadRules({".SILENT .SETDIR=src : a b", "c .IGNORE .SETDIR=obj : d"});
  EXPECT_EQ(Existing("a")->attrs & (ATTR_SILENT | ATTR_SETDIR), ATTR_SILENT | ATTR_SETDIR);
  EXPECT_STREQ(Existing("b")->setdir, "src");
  EXPECT_FALSE(GlobalAttributes & ATTR_SILENT);
  EXPECT_STREQ(Existing("c")->setdir, "obj");
  EXPECT_TRUE(Existing("c")->attrs & ATTR_IGNORE);
  EXPECT_FALSE(Existing("d")->attrs & ATTR_IGNORE);
  // With neither targets nor prerequisites the attributes become global, and the macro of the same
  // name then holds y.
  ReadRules({".SILENT .IGNORE :"});
  EXPECT_EQ(GlobalAttributes & (ATTR_SILENT | ATTR_IGNORE), ATTR_SILENT | ATTR_IGNORE);
  SymbolEntry* silent = GetSymbol(".SILENT", MacroTable, false);
  ASSERT_NE(silent, nullptr);
  EXPECT_STREQ(silent->value, "y");
}

// y.tab.c sorts before y.tab.h and so represents the group although it is written second.
// Prerequisites and recipe go to the representative alone; the other cell only points to it.
TEST_F(RuleStatement, UpdateAllGroupsTheTargetsUnderTheFirstByName) {
  ReadRules({"y.tab.h y.tab.c .UPDATEALL : gram.y", "\tyacc gram.y"});
  TargetCell* c = Existing("y.tab.c");
  TargetCell* h = Existing("y.tab.h");
  EXPECT_EQ(c->representative, c);
  EXPECT_EQ(h->representative, c);
  ASSERT_NE(c->members.next, nullptr);
  EXPECT_EQ(c->members.next->cell, h);
  EXPECT_EQ(PrereqNames(c), "gram.y");
  EXPECT_EQ(RecipeText(c), "yacc gram.y");
  EXPECT_EQ(h->prereqs, nullptr);
  EXPECT_EQ(h->recipe, nullptr);
  // The same group written again is accepted.
  ReadRules({"y.tab.c y.tab.h .UPDATEALL : more.y"});
  EXPECT_EQ(PrereqNames(c), "gram.y more.y");
}

// Each row: lines of a makefile and the whole of what the rule statement
// prints about them.
TEST_F(RuleStatement, Diagnostics) {
  // Rows with empty output check that nothing is printed. In one, .SILENT suppresses the warning
  // about its own line. The other names lib.a on both sides, yet only its members become
  // prerequisites, so there is neither a cycle nor a duplicate.
  struct {
    std::initializer_list<const char*> lines;
    const char* output;
  } cases[] = {
      {{"a : a"}, "vorel:  Error -- Detected circular dependency in graph at [a]\n"},
      {{"a b : c b"}, "vorel:  Error -- Detected circular dependency in graph at [b]\n"},
      {{": x"}, "vorel:  Error -- Missing targets or attributes in rule\n"},
      {{"a : %.c"}, "vorel:  Error -- Syntax error in % rule, missing % target\n"},
      {{".INCLUDE a : x"}, "vorel:  Error -- Special target must appear alone\n"},
      {{"a .ERROR : x"}, "vorel:  Error -- Special target must appear alone\n"},
      {{".UPDATEALL : x"},
       "vorel:  Error -- .UPDATEALL attribute requires non-empty list of targets\n"},
      {{"p q .UPDATEALL : x", "q .UPDATEALL : y"},
       "vorel:  Error -- Inconsistent .UPDATEALL lists for target [q]\n"},
      {{"p q .UPDATEALL : x", "a q .UPDATEALL : y"},
       "vorel:  Error -- Target [q] appears on multiple .UPDATEALL lists\n"},
      {{"a : b b c"}, "vorel:  Warning -- Duplicate entry [b] in prerequisite list\n"},
      {{"a b a : c"}, "vorel:  Warning -- Duplicate entry [a] in target list\n"},
      {{"a .SETDIR=x .SETDIR=y : b"}, "vorel:  Warning -- Multiple .SETDIR attribute ignored\n"},
      {{"a .SETDIR=x : b", "a .SETDIR=y : c"},
       "vorel:  Warning -- Multiple .SETDIR for a ignored\n"},
      {{".PHONY :"}, "vorel:  Warning -- Non global attribute(s) ignored\n"},
      {{".SILENT .PHONY :"}, ""},  // the warning itself is silenced
      {{"%.o :^ %.c ; cc"}, "vorel:  Warning -- Modifier(s) `^!' for %-meta target ignored\n"},
      {{"%.o : %.c"}, "vorel:  Warning -- Empty recipe for special target %.o\n"},
      {{"%.o :: %.c ; cc"},
       "vorel:  Warning -- '::' operator for meta-target '%.o' ignored, ':' operator assumed.\n"},
      {{"lib.a : lib.a(x.o) lib.a(y.o)"}, ""},
      {{"a : ;", "a : ; echo"}, "vorel:  Error -- Multiply defined recipe for target a\n"},
  };
  for (const auto& c : cases) {
    // Rows reuse names such as a and q with conflicting rules, so each needs a fresh graph.
    ResetRulesForTest();
    EXPECT_EQ(StderrOf(c.lines), c.output) << *c.lines.begin();
  }
}

TEST_F(RuleStatement, LibraryMembers) {
  ReadRules({"lib.a : lib.a(x.o) lib.a((sym))", "lib.a(y.o) : y.c"});
  EXPECT_EQ(PrereqNames(Existing("lib.a")), "x.o sym y.o");
  EXPECT_EQ(PrereqNames(Existing("y.o")), "y.c");
  EXPECT_FALSE(Existing("lib.a")->state & STATE_MARK);
  EXPECT_TRUE(Existing("sym")->attrs & ATTR_SYMBOL);
}

// STATE_MARK must be gone from targets and prerequisites once a statement is done. STATE_VISITED
// belongs to the make engine: it must neither keep made out of the new list nor be cleared by the
// parser.
TEST_F(RuleStatement, MarksDoNotOutliveTheStatement) {
  ReadRules({"made : d"});
  TargetCell* made = Existing("made");
  made->state |= STATE_VISITED;  // as the make engine leaves it after a make
  ReadRules({"a b : made c"});
  EXPECT_EQ(PrereqNames(Existing("a")), "made c");
  EXPECT_EQ(PrereqNames(made), "d");
  EXPECT_TRUE(made->state & STATE_VISITED);
  for (const char* name : {"a", "b", "c", "d", "made"})
    EXPECT_FALSE(Existing(name)->state & STATE_MARK) << name;
  EXPECT_FALSE(Existing("a")->state & STATE_VISITED);
}

TEST_F(RuleStatement, LinesThatAreNoRulesAreLeftAsTheyWere) {
  int16_t state = 7;
  for (const char* line : {"echo x; y", "", "   ", "a b c"}) {
    // TryRuleStatement takes its line from LineBuffer. The line "a b c" reads like a target list
    // until it ends without an operator, so marks and library mode are checked for leftovers after
    // the loop.
    std::strcpy(LineBuffer, line);
    EXPECT_EQ(TryRuleStatement(&state), 0);
    EXPECT_STREQ(LineBuffer, line);
  }
  EXPECT_EQ(state, 7);
  EXPECT_FALSE(LibraryMemberMode);
  EXPECT_FALSE(Existing("a")->state & STATE_MARK);
}

// The line limit is raised first because the lines are long: the 2000 prerequisites alone take
// 10,890 characters with their blanks.
TEST_F(RuleStatement, ManyTargetsAndPrerequisites) {
  // Thousands of names on either side: name order for the targets, written
  // order for the prerequisites.
  DefineMacroText("MAXLINELENGTH", "30000", MACRO_FINAL);
  std::string targets;
  // Counting down keeps the written order from being sorted already, so the order found below must
  // come from the reader.
  for (int i = 1999; i >= 0; --i) targets += Numbered("t", i, " ");
  targets += ": x";
  std::string prereqs = "one :";
  for (int i = 0; i < 2000; ++i) prereqs += " p" + std::to_string(i);
  ReadRules({targets.c_str(), prereqs.c_str()});
  TargetCell* previous = nullptr;
  int goals = 0;
  for (PrereqLink* l = TARGETS_TARGET->prereqs; l != nullptr; l = l->next, ++goals) {
    if (previous != nullptr) {
      // Strictly less also rules out the same goal twice.
      EXPECT_LT(std::strcmp(previous->entry->name, l->cell->entry->name), 0);
    }
    previous = l->cell;
  }
  EXPECT_EQ(goals, 2000);
  int n = 0;
  for (PrereqLink* l = Existing("one")->prereqs; l != nullptr; l = l->next, ++n)
    ASSERT_EQ(l->cell->entry->name, Numbered("p", n));
  EXPECT_EQ(n, 2000);
}

}  // namespace
