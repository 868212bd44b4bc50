/*
 * Reads short rule texts and inspects the cells they produce, besides calling SuffixRuleSplit and
 * SuffixPattern directly. A %-target holds its rules as instance cells in its prerequisite list;
 * each instance carries its own prerequisites, recipe, directory and attributes. Suffix rules are
 * expected to end up as the same kind of instance. State is reset before each test, and rules read
 * within one test add to each other.
 */
#include "reader/meta_rule.h"

#include <gtest/gtest.h>

#include <string>

#include "core/config.h"
#include "core/strings.h"
#include "core/symbols.h"
#include "core/targets.h"
#include "reader/rule_fixture_test.h"

namespace {

class MetaRule : public ::testing::Test {
 protected:
  void SetUp() override { ResetRulesForTest(); }
  // Goes through the macro table because the code under test consults the Augmake variable tied to
  // that macro. The setting lasts until the next call, so table rows set it each time.
  static void Augmake(bool on) { DefineMacroText("AUGMAKE", on ? "y" : "", MACRO_FINAL); }
  // The instances of a %-target, in order.
  static std::vector<TargetCell*> Instances(const char* name) {
    // The target must already exist: Existing gives null for an unknown name, and the walk starts
    // from its result.
    std::vector<TargetCell*> out;
    for (PrereqLink* l = Existing(name)->prereqs; l != nullptr; l = l->next) out.push_back(l->cell);
    return out;
  }
};

// A name needs one or two nonempty suffixes: ".c.o.x" has one too many and ".c." an empty second
// one. Only the character right after the first dot is compared with DIRBRKSTR, so "./x" is
// refused while ".c/d.o" splits at offset 4.
TEST_F(MetaRule, SuffixNames) {
  struct {
    const char* name;
    bool augmake;
    int split;  // offset of the result, -1 for null
  } cases[] = {
      {".c.o", false, 2},    {".c.o", true, 2},    {".cpp.obj", false, 4}, {".c~.o", true, 3},
      {".c", false, -1},     {".c", true, 0},      {"..c", true, -1},      {"./x", true, -1},
      {".c.o.x", false, -1}, {"c.o", false, -1},   {".c.", false, -1},     {".", true, -1},
      {".:c", true, 0},      {".c/d.o", false, 4},
  };
  for (const auto& c : cases) {
    Augmake(c.augmake);
    const char* split = SuffixRuleSplit(c.name);
    EXPECT_EQ(split == nullptr ? -1 : static_cast<int>(split - c.name), c.split) << c.name;
  }
  // A colon is a separator only when DIRBRKSTR holds it.
  DefineMacroText("DIRBRKSTR", "/\\:", MACRO_FINAL);
  EXPECT_EQ(SuffixRuleSplit(".:c"), nullptr);
}

// Under AUGMAKE a final "~" is dropped and the pattern gets an "s." prefix: ".c~" gives "s.%" plus
// its first two characters, "s.%.c". Otherwise "~" is an ordinary character of the suffix.
TEST_F(MetaRule, SuffixPatterns) {
  struct {
    const char* suffix;
    bool augmake;
    const char* pattern;
  } cases[] = {
      {".c", false, "%.c"},
      {".c~", false, "%.c~"},
      {".c~", true, "s.%.c"},
      {".y", true, "%.y"},
  };
  for (const auto& c : cases) {
    Augmake(c.augmake);
    char* pattern = SuffixPattern(c.suffix);
    EXPECT_STREQ(pattern, c.pattern) << c.suffix;
    FreeStr(pattern);
  }
}

TEST_F(MetaRule, ARuleWrittenAgainReusesItsInstance) {
  // The third rule has the prerequisites of the first, so it takes over that instance: the recipe
  // is replaced and .PRECIOUS is lost, but the place in the list and the rule number stay.
  ReadRules({"%.o .PRECIOUS : %.c", "\tcc one", "%.o : %.s", "\tas it", "%.o : %.c", "\tcc two"});
  TargetCell* o = Existing("%.o");
  EXPECT_TRUE(o->state & STATE_META);
  EXPECT_TRUE(o->state & STATE_MULTI_RULE);
  EXPECT_TRUE(o->state & STATE_PERCENT_REGISTERED);
  std::vector<TargetCell*> rules = Instances("%.o");
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0]->rule_number, 1);
  EXPECT_EQ(PrereqNames(rules[0]), "%.c");
  EXPECT_EQ(RecipeText(rules[0]), "cc two");
  EXPECT_FALSE(rules[0]->attrs & ATTR_PRECIOUS);  // reset when written again
  EXPECT_TRUE(rules[0]->state & STATE_HAS_RULE);
  EXPECT_EQ(PrereqNames(rules[1]), "%.s");
  EXPECT_EQ(RecipeText(rules[1]), "as it");
  EXPECT_FALSE(o->attrs & ATTR_PRECIOUS);  // attributes go to the instances
  EXPECT_EQ(TARGETS_TARGET->prereqs, nullptr);
}

// FindInstance marks the new rule's prerequisites and counts the distinct ones, so their order
// does not matter. Rule two therefore replaces one, and four replaces three, which differs from
// them by its directory. Rule five finds %.h unmarked in the older instances and gets a new one.
TEST_F(MetaRule, SetOfPrerequisitesAndDirectoryIdentifyAnInstance) {
  ReadRules({"%.o : %.c %.h ; one", "%.o : %.h %.c ; two", "%.o .SETDIR=d : %.c %.h ; three",
             "%.o .SETDIR=d : %.h %.c ; four", "%.o : %.c ; five"});
  std::vector<TargetCell*> rules = Instances("%.o");
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_EQ(RecipeText(rules[0]), "two");
  EXPECT_EQ(rules[0]->setdir, nullptr);
  EXPECT_EQ(RecipeText(rules[1]), "four");
  // The instance keeps the bare directory; the pending rule's text still has ".SETDIR=" in front,
  // which FindInstance skips before comparing.
  EXPECT_STREQ(rules[1]->setdir, "d");
  EXPECT_EQ(RecipeText(rules[2]), "five");
}

// With ":|" each prerequisite gets an instance of its own, and the one recipe that follows is
// given to all of them.
TEST_F(MetaRule, BarOperatorMakesOneInstancePerPrerequisite) {
  ReadRules({"%.o :| %.c %.s", "\tcompile"});
  std::vector<TargetCell*> rules = Instances("%.o");
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(PrereqNames(rules[0]), "%.c");
  EXPECT_EQ(PrereqNames(rules[1]), "%.s");
  EXPECT_EQ(RecipeText(rules[1]), "compile");
}

TEST_F(MetaRule, QuotedPrerequisitesAreIndirect) {
  // Quoted names go to the pending rule's indirect list without their quotes and play no part in
  // matching instances. For %.x that leaves no direct prerequisite at all, so 'b' matches the
  // instance just made for 'a'.
  ReadRules({"%.o : %.c '%.h' ; cc", "%.x :| 'a' 'b' ; both"});
  std::vector<TargetCell*> rules = Instances("%.o");
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(PrereqNames(rules[0]), "%.c");
  ASSERT_NE(rules[0]->indirect_prereqs, nullptr);
  EXPECT_STREQ(rules[0]->indirect_prereqs->cell->entry->name, "%.h");
  EXPECT_EQ(rules[0]->indirect_prereqs->next, nullptr);
  // Both quoted names leave the same empty rule; it is listed once.
  rules = Instances("%.x");
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(RecipeText(rules[0]), "both");
}

TEST_F(MetaRule, SuffixRuleStandsForAPercentRule) {
  // The name splits at its second dot: ".o" gives the target %.o and ".c" the prerequisite %.c.
  // The .c.o cell itself remains only as a marker.
  ReadRules({".c.o :", "\tcc -c $<"});
  TargetCell* marker = Existing(".c.o");
  EXPECT_EQ(marker->state & (STATE_META | STATE_NO_PREREQ), STATE_META | STATE_NO_PREREQ);
  std::vector<TargetCell*> rules = Instances("%.o");
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(PrereqNames(rules[0]), "%.c");
  EXPECT_EQ(RecipeText(rules[0]), "cc -c $<");
  EXPECT_TRUE(Existing("%.o")->state & STATE_META);
  EXPECT_EQ(TARGETS_TARGET->prereqs, nullptr);
  // STATE_NO_PREREQ on the marker cell, left by the rule read above, is what makes this an error.
  EXPECT_EQ(StderrOf({"a : .c.o"}),
            "vorel:  Error -- Special target [.c.o] cannot be a prerequisite\n");
}

TEST_F(MetaRule, OneSuffixRuleOnlyUnderAugmake) {
  ReadRules({".c : ; plain"});
  EXPECT_FALSE(Existing(".c")->state & STATE_META);
  EXPECT_EQ(RecipeText(Existing(".c")), "plain");
  EXPECT_EQ(Existing("%"), nullptr);

  // The first half made .c an ordinary target with a recipe; the second half must start without
  // it.
  ResetRulesForTest();
  Augmake(true);
  // A single suffix becomes a rule for the bare "%" target. In ".y~.c" the "~" belongs to the
  // first suffix, so the prerequisite is "s.%.y" and the target %.c.
  ReadRules({".c : ; link", ".y~.c : ; get"});
  std::vector<TargetCell*> rules = Instances("%");
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(PrereqNames(rules[0]), "%.c");
  EXPECT_EQ(RecipeText(rules[0]), "link");
  rules = Instances("%.c");
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(PrereqNames(rules[0]), "s.%.y");
}

TEST_F(MetaRule, UpdateAllPercentTargetsShareOneInstance) {
  ReadRules({"%.h %.c .UPDATEALL : %.y", "\tyacc $<"});
  // The shared instance is listed under %.c, the head of the group. Other members reach it through
  // their representative, while the head's own is cleared.
  std::vector<TargetCell*> rules = Instances("%.c");
  ASSERT_EQ(rules.size(), 1u);
  TargetCell* rule = rules[0];
  EXPECT_EQ(Existing("%.h")->representative, rule);
  EXPECT_EQ(Existing("%.c")->representative, nullptr);
  ASSERT_NE(rule->members.next, nullptr);
  EXPECT_EQ(rule->members.cell, Existing("%.c"));
  EXPECT_EQ(rule->members.next->cell, Existing("%.h"));
  EXPECT_TRUE(Existing("%.h")->state & STATE_PERCENT_REGISTERED);
  // The group list moved to the instance, leaving the %-target free to join a different group in a
  // later rule.
  EXPECT_EQ(Existing("%.c")->members.next, nullptr);
  EXPECT_EQ(RecipeText(rule), "yacc $<");
}

}  // namespace
