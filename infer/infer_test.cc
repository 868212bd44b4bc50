#include "infer/infer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/diag.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/symbols.h"
#include "core/targets.h"
#include "driver/startup.h"
#include "infer/percent_graph.h"
#include "infer/search.h"
#include "sys/os.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void ThrowingExit(int status) { throw std::runtime_error(std::to_string(status)); }

// A scratch directory with a small rule set built by hand, as the reader
// would build it: each %-target is a container of rule instances.
class Inference : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_dir_ = fs::current_path();
    dir_ = fs::temp_directory_path() /
           ("vorel_infer_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    ResetRunState();
    Fresh();
    SetExitSeam(ThrowingExit);
  }
  void TearDown() override {
    SetExitSeam(nullptr);
    fs::current_path(saved_dir_);
    fs::remove_all(dir_);
    ResetRunState();
  }

  // Forgets every rule and cell.
  static void Fresh() {
    ResetPercentTargets();
    ResetSymbolTables();
    ResetSearch();
    InitBuiltinMacros(GetSwitchChar(), GetCwd());
    DefineMacroText(".DIRCACHE", "", MACRO_FINAL);
    AddPrereq(MakeTargetCellFor(".SOURCE"), MakeTargetCellFor(".NULL"), false, true);
  }

  static void Touch(const char* name) { std::ofstream(name) << "x\n"; }

  // target : prereqs, with one recipe line unless recipe is null.
  static TargetCell* Rule(const char* target, std::vector<const char*> prereqs,
                          const char* recipe = "cmd", uint32_t attrs = 0) {
    TargetCell* t = MakeTargetCellFor(target);
    t->state |= STATE_META | STATE_MULTI_RULE | STATE_HAS_RULE;
    if (!(t->state & STATE_PERCENT_REGISTERED)) {
      RegisterPercentTarget(target);
      t->state |= STATE_PERCENT_REGISTERED;
    }
    TargetCell* instance = new TargetCell;
    instance->entry = t->entry;
    instance->members.cell = instance;
    instance->rule_number = ++t->rule_count;
    instance->state = STATE_HAS_RULE;
    instance->attrs = attrs;
    AddPrereq(t, instance, false, true);
    for (const char* p : prereqs) AddPrereq(instance, MakeTargetCellFor(p), false, true);
    if (recipe != nullptr) {
      instance->recipe = AddRecipeLine(recipe, nullptr, false, false);
      instance->state |= STATE_NO_RECIPE_NEEDED;
    }
    return instance;
  }

  static std::vector<std::string> PrereqNames(const TargetCell* c) {
    std::vector<std::string> out;
    for (PrereqLink* l = c->prereqs; l != nullptr; l = l->next) out.push_back(l->cell->entry->name);
    return out;
  }

  fs::path saved_dir_, dir_;
};

using V = std::vector<std::string>;

TEST(InferPieces, CountDotsAndPrereqNames) {
  EXPECT_EQ(CountDots(nullptr), 0);
  EXPECT_EQ(CountDots("abc"), 0);
  EXPECT_EQ(CountDots("a.b.c."), 3);
  struct Case {
    const char* pattern;
    const char* stem;
    const char* expected;
  };
  const Case cases[] = {
      {"%.c", "foo", "foo.c"},         {"%.c", "", ".c"},
      {"src/%/%.c", "a", "src/a/a.c"}, {"s.%.c", "x.y", "s.x.y.c"},
      {"plain.h", "foo", "plain.h"},
  };
  for (const Case& c : cases) {
    char* r = BuildPrereqName("target", c.pattern, c.stem);
    EXPECT_STREQ(r, c.expected) << c.pattern;
    FreeStr(r);
  }
}

TEST(InferPieces, PruneMatchesByRepeats) {
  TargetCell a, b, c;
  auto list = [](std::vector<TargetCell*> targets) {
    PercentMatch* head = nullptr;
    PercentMatch* prev = nullptr;
    for (TargetCell* t : targets) {
      PercentMatch* m = new PercentMatch;
      m->target = t;
      m->stem = DupStr("s");
      m->prev = prev;
      (prev ? prev->next : head) = m;
      prev = m;
    }
    return head;
  };
  auto targets = [](PercentMatch* l) {
    std::vector<TargetCell*> out;
    for (PercentMatch* m = l; m != nullptr; m = m->next) out.push_back(m->target);
    FreePercentMatches(l);
    return out;
  };
  // Chain: grandparent matched {a}, parent matched {a, b}; the node being
  // expanded has no matches yet.
  InferenceNode grand, parent, node;
  grand.matches = list({&a});
  parent.matches = list({&a, &b});
  parent.up = &grand;
  node.up = &parent;

  Prep = 0;
  // {a, b, c}: both ancestor levels are covered, a and b are dropped.
  EXPECT_EQ(targets(PruneMatches(list({&a, &b, &c}), &node)), std::vector<TargetCell*>({&c}));
  // {a, c}: only the grandparent level is covered: a goes.
  EXPECT_EQ(targets(PruneMatches(list({&c, &a}), &node)), std::vector<TargetCell*>({&c}));
  // {b, c}: no level is covered.
  PercentMatch* kept = PruneMatches(list({&b, &c}), &node);
  EXPECT_EQ(kept->repeats, 0);
  EXPECT_EQ(kept->prev, nullptr);
  EXPECT_EQ(targets(kept), std::vector<TargetCell*>({&b, &c}));

  // PREP 1 lets the set be applied once more, and counts it.
  Prep = 1;
  kept = PruneMatches(list({&a, &c}), &node);
  EXPECT_EQ(kept->repeats, 1);
  EXPECT_EQ(targets(kept), std::vector<TargetCell*>({&a, &c}));
  grand.matches->repeats = 1;
  EXPECT_EQ(targets(PruneMatches(list({&a, &c}), &node)), std::vector<TargetCell*>({&c}));
  Prep = 0;
  FreePercentMatches(grand.matches);
  FreePercentMatches(parent.matches);
}

TEST_F(Inference, OneStep) {
  TargetCell* rule = Rule("%.o", {"%.c"}, "cc -c $<", ATTR_PRECIOUS | ATTR_PHONY | ATTR_SYMBOL);
  rule->state |= STATE_EACH_NEWER;
  Touch("foo.c");
  TargetCell* t = MakeTargetCellFor("foo.o");
  InferTarget(t);
  EXPECT_EQ(t->recipe, rule->recipe);
  EXPECT_STREQ(t->stem, "foo");
  EXPECT_EQ(t->attrs, ATTR_PRECIOUS | ATTR_NOINFER);
  EXPECT_EQ(t->state & (STATE_HAS_RULE | STATE_NO_RECIPE_NEEDED | STATE_EACH_NEWER |
                        STATE_TAKE_PARENT_TIME | STATE_INTERMEDIATE),
            STATE_HAS_RULE | STATE_NO_RECIPE_NEEDED | STATE_EACH_NEWER);
  ASSERT_EQ(PrereqNames(t), V({"foo.c"}));
  EXPECT_EQ(t->prereqs->flags, LINK_INFERRED);
  TargetCell* c = t->prereqs->cell;
  EXPECT_EQ(c->state & (STATE_HAS_RULE | STATE_TAKE_PARENT_TIME | STATE_INTERMEDIATE),
            STATE_HAS_RULE | STATE_TAKE_PARENT_TIME);
  EXPECT_EQ(c->recipe, nullptr);
  // The search looked at foo.c on a copy: the cell's time is not set yet.
  EXPECT_EQ(c->time, 0);

  // No such source: nothing changes.
  TargetCell* bar = MakeTargetCellFor("bar.o");
  InferTarget(bar);
  EXPECT_EQ(bar->recipe, nullptr);
  EXPECT_EQ(bar->prereqs, nullptr);
  EXPECT_EQ(bar->attrs, 0u);
}

TEST_F(Inference, TwoStepsAndTheTransitiveClosure) {
  TargetCell* to_o = Rule("%.o", {"%.c"}, "compile");
  TargetCell* to_c = Rule("%.c", {"%.y"}, "yacc");
  Touch("foo.y");
  TransitiveClosure = false;
  TargetCell* t = MakeTargetCellFor("foo.o");
  InferTarget(t);
  EXPECT_EQ(t->prereqs, nullptr);

  TransitiveClosure = true;
  Verbosity = VERBOSE_INFER;
  testing::internal::CaptureStdout();
  InferTarget(t);
  std::fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  Verbosity = 0;
  EXPECT_NE(out.find("vorel:  Trying prerequisite [foo.c] for [foo.o]\n"), std::string::npos);
  EXPECT_NE(out.find("vorel:  Trying prerequisite [foo.y] for [foo.c]\n"), std::string::npos);
  EXPECT_NE(out.find("vorel:  Inferring prerequistes and recipes using:\n"
                     "vorel:  ... foo.o(%.o) --> foo.c(%.c) --> foo.y(%.y)\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(t->recipe, to_o->recipe);
  ASSERT_EQ(PrereqNames(t), V({"foo.c"}));
  TargetCell* c = t->prereqs->cell;
  EXPECT_EQ(c->recipe, to_c->recipe);
  EXPECT_STREQ(c->stem, "foo");
  EXPECT_EQ(c->state & (STATE_TAKE_PARENT_TIME | STATE_INTERMEDIATE),
            STATE_TAKE_PARENT_TIME | STATE_INTERMEDIATE);
  // With the transitive closure on, the cells on the chain may be inferred
  // again; the target may not.
  EXPECT_EQ(c->attrs & ATTR_NOINFER, 0u);
  EXPECT_NE(t->attrs & ATTR_NOINFER, 0u);
  ASSERT_EQ(PrereqNames(c), V({"foo.y"}));
  EXPECT_EQ(c->prereqs->flags, LINK_INFERRED);
  TargetCell* y = c->prereqs->cell;
  EXPECT_EQ(y->state & (STATE_TAKE_PARENT_TIME | STATE_INTERMEDIATE), STATE_TAKE_PARENT_TIME);
}

TEST_F(Inference, AmbiguousChains) {
  Rule("%.o", {"%.c"});
  Rule("%.o", {"%.s"});
  Touch("foo.c");
  TargetCell* one = MakeTargetCellFor("foo.o");
  InferTarget(one);  // only foo.c exists: no ambiguity
  EXPECT_EQ(PrereqNames(one), V({"foo.c"}));

  Touch("bar.c");
  Touch("bar.s");
  testing::internal::CaptureStderr();
  EXPECT_THROW(InferTarget(MakeTargetCellFor("bar.o")), std::runtime_error);
  std::string err = testing::internal::GetCapturedStderr();
  // Results of one expansion come newest first.
  EXPECT_EQ(err,
            "vorel:  Error -- Ambiguous inference chains for target 'bar.o'\n"
            "vorel:   1. bar.o(%.o) --> bar.s(%.s)\n"
            "vorel:   2. bar.o(%.o) --> bar.c(%.c)\n"
            "vorel:  Error -- resolve ambiguity before proceeding.\n");
  EXPECT_FALSE(KeepGoing);
}

TEST_F(Inference, RuleWithoutPrerequisites) {
  TargetCell* bare = Rule("%.o", {}, "make it");
  Rule("%.o", {"%.c"});
  Rule("%.c", {"%.y"});
  Touch("foo.y");
  // foo.c is missing: the rule without prerequisites wins at level one and
  // the search stops there.
  TargetCell* t = MakeTargetCellFor("foo.o");
  InferTarget(t);
  EXPECT_EQ(t->recipe, bare->recipe);
  EXPECT_EQ(t->prereqs, nullptr);
  EXPECT_STREQ(t->stem, "foo");

  // Two results, none existing: a candidate with a recipe of its own beats
  // the rule without prerequisites.
  TargetCell* bar_c = MakeTargetCellFor("bar.c");
  bar_c->recipe = AddRecipeLine("generate", nullptr, false, false);
  TargetCell* bar = MakeTargetCellFor("bar.o");
  InferTarget(bar);
  EXPECT_EQ(PrereqNames(bar), V({"bar.c"}));
  EXPECT_NE(bar->recipe, bare->recipe);
}

TEST_F(Inference, SelfPatternAndBudget) {
  Rule("%", {"%"});
  Touch("x");
  TargetCell* x = MakeTargetCellFor("x");
  InferTarget(x);
  EXPECT_EQ(x->prereqs, nullptr);

  Fresh();
  Rule("%", {"%.Z"});
  auto tried = [](const char* name) {
    Verbosity = VERBOSE_INFER;
    testing::internal::CaptureStdout();
    InferTarget(MakeTargetCellFor(name));
    std::fflush(stdout);
    Verbosity = 0;
    return testing::internal::GetCapturedStdout();
  };
  // PREP 0: foo.Z is tried, foo.Z.Z is not.
  EXPECT_EQ(tried("foo"), "vorel:  Trying prerequisite [foo.Z] for [foo]\n");
  // A larger PREP lets the rule repeat until the dot budget (the target's
  // dots plus PREP, plus the dots the rule adds) stops it.
  DefineMacroText("PREP", "5", MACRO_FINAL);
  EXPECT_EQ(tried("bar"),
            "vorel:  Trying prerequisite [bar.Z] for [bar]\n"
            "vorel:  Trying prerequisite [bar.Z.Z] for [bar.Z]\n"
            "vorel:  Trying prerequisite [bar.Z.Z.Z] for [bar.Z.Z]\n"
            "vorel:  Trying prerequisite [bar.Z.Z.Z.Z] for [bar.Z.Z.Z]\n"
            "vorel:  Trying prerequisite [bar.Z.Z.Z.Z.Z] for [bar.Z.Z.Z.Z]\n"
            "vorel:  Trying prerequisite [bar.Z.Z.Z.Z.Z.Z] for [bar.Z.Z.Z.Z.Z]\n");

  // A rule that adds no dot is held by PREP alone: applied again at most
  // PREP times along the chain.
  Fresh();
  Rule("%", {"%_x"});
  DefineMacroText("PREP", "2", MACRO_FINAL);
  EXPECT_EQ(tried("a"),
            "vorel:  Trying prerequisite [a_x] for [a]\n"
            "vorel:  Trying prerequisite [a_x_x] for [a_x]\n"
            "vorel:  Trying prerequisite [a_x_x_x] for [a_x_x]\n");
}

TEST_F(Inference, CondMacrosSetdirAndIndirectPrerequisites) {
  TargetCell* rule = Rule("%.o", {"%.c"});
  rule->cond_macros = new StringItem{DupStr("CFLAGS=-O"), nullptr};
  rule->setdir = DupStr("sub");
  rule->attrs |= ATTR_SETDIR;
  rule->indirect_prereqs = new PrereqLink{MakeTargetCellFor("%.h"), nullptr, 0};
  Touch("foo.c");
  TargetCell* t = MakeTargetCellFor("foo.o");
  t->cond_macros = new StringItem{DupStr("A=1"), new StringItem{DupStr("B=2"), nullptr}};
  InferTarget(t);
  V texts;
  for (StringItem* s = t->cond_macros; s != nullptr; s = s->next) texts.push_back(s->text);
  EXPECT_EQ(texts, V({"A=1", "B=2", "CFLAGS=-O"}));
  EXPECT_STREQ(t->setdir, "sub");
  EXPECT_NE(t->setdir, rule->setdir);
  EXPECT_NE(t->attrs & ATTR_SETDIR, 0u);
  ASSERT_EQ(PrereqNames(t), V({"foo.h", "foo.c"}));
  EXPECT_EQ(t->prereqs->flags, 0);
  EXPECT_EQ(t->prereqs->cell->state & STATE_INTERMEDIATE, 0);
}

TEST_F(Inference, CandidateFoundAlongSourceList) {
  Rule("%.o", {"%.c"});
  fs::create_directories("src");
  Touch("src/foo.c");
  AddPrereq(MakeTargetCellFor(".SOURCE.c"), MakeTargetCellFor("src"), false, true);
  TargetCell* t = MakeTargetCellFor("foo.o");
  InferTarget(t);
  EXPECT_EQ(PrereqNames(t), V({"foo.c"}));
}

}  // namespace
