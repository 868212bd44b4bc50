#include "infer/percent_graph.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/diag.h"
#include "core/settings.h"
#include "core/symbols.h"
#include "core/targets.h"
#include "driver/startup.h"

namespace {

class PercentGraph : public ::testing::Test {
 protected:
  void SetUp() override { ResetRunState(); }
  void TearDown() override {
    ResetRunState();
    SetExitSeam(nullptr);
  }
};

// "pattern:stem" for each match, in list order; also checks the back links.
std::vector<std::string> Matches(const char* name) {
  std::vector<std::string> out;
  PercentMatch* list = MatchPercentTargets(name);
  PercentMatch* prev = nullptr;
  for (PercentMatch* m = list; m != nullptr; m = m->next) {
    EXPECT_EQ(m->prev, prev);
    EXPECT_EQ(m->repeats, 0);
    EXPECT_EQ(m->score, -static_cast<int>(std::string(m->target->entry->name).size()));
    out.push_back(std::string(m->target->entry->name) + ":" + m->stem);
    prev = m;
  }
  FreePercentMatches(list);
  return out;
}

using V = std::vector<std::string>;

// The automaton alone, without the prefix and suffix filter in front of it:
// "stem" when it accepts name, "-" when it fails.
std::string RunAutomaton(const char* pattern, const char* name) {
  PercentMatcher* m = CompilePercentPattern(pattern);
  std::string out = "-";
  for (const char* p = name;; ++p) {
    int status = StepMatcher(m, p);
    if (status == 4) out = std::string(m->stem_start, m->stem_end);
    if (status != 0) break;
  }
  delete[] m->states;
  delete m;
  return out;
}

TEST_F(PercentGraph, MatchTable) {
  struct Case {
    std::vector<const char*> patterns;  // in registration order
    const char* name;
    V expected;
  };
  const Case cases[] = {
      {{"%.o"}, "foo.o", {"%.o:foo"}},
      {{"%.o"}, ".o", {"%.o:"}},
      {{"%.o"}, "foo.c", {}},
      {{"%.o"}, "foo.o.c", {}},
      {{"%.o"}, "", {}},
      {{"lib%.a"}, "libx.a", {"lib%.a:x"}},
      {{"lib%.a"}, "lib.a", {"lib%.a:"}},
      {{"lib%.a"}, "xlib.a", {}},
      {{"lib%.a"}, "li", {}},
      {{"lib%.a"}, "lib", {}},
      {{"%"}, "dir/name.c", {"%:dir/name.c"}},
      {{"%"}, "", {"%:"}},
      {{"foo%"}, "foo", {"foo%:"}},
      {{"foo%"}, "foobar", {"foo%:bar"}},
      {{"%.o"}, "a.b.o", {"%.o:a.b"}},
      {{"s.%.c"}, "s.foo.c", {"s.%.c:foo"}},
      // A partial match of the text after % just before the real one does
      // not hide it: the character that breaks it is tried again.
      {{"%ab"}, "aab", {"%ab:a"}},
      {{"%ab"}, "xab", {"%ab:x"}},
      {{"%.o"}, "a..o", {"%.o:a."}},
      {{"%.tar"}, "x.t.tar", {"%.tar:x.t"}},
      {{"%_test.c"}, "x_t_test.c", {"%_test.c:x_t"}},
      {{"%aab"}, "aaab", {"%aab:a"}},
      {{"%abab"}, "xababab", {"%abab:xab"}},
      {{"%.tar.gz"}, "a.tar.tar.gz", {"%.tar.gz:a.tar"}},
      {{"%aa"}, "aaaa", {"%aa:aa"}},
      {{"%abab"}, "ababa", {}},
      {{"%.o"}, "a.o.o.x", {}},
      // The text before % is anchored, overlapping or not.
      {{"ab%ab"}, "abab", {"ab%ab:"}},
      {{"ab%ab"}, "aabab", {}},
      {{"aa%b"}, "aab", {"aa%b:"}},
      // Shortest pattern first.
      {{"%", "%.o", "%.c"}, "x.o", {"%:x.o", "%.o:x"}},
      {{"%.tar.gz", "%.gz", "%"}, "a.tar.gz", {"%:a.tar.gz", "%.gz:a.tar", "%.tar.gz:a"}},
      // Equal lengths: the first registered comes first.
      {{"%.o", "x%o"}, "x.o", {"%.o:x", "x%o:."}},
      {{"x%o", "%.o"}, "x.o", {"x%o:.", "%.o:x"}},
      {{"a%", "%b", "%.o"}, "ab", {"a%:b", "%b:a"}},
  };
  for (const Case& c : cases) {
    ResetPercentTargets();
    for (const char* p : c.patterns) RegisterPercentTarget(p);
    EXPECT_EQ(Matches(c.name), c.expected) << c.name;
    // Every matcher is back at its start: a second call gives the same.
    EXPECT_EQ(Matches(c.name), c.expected) << c.name << " (again)";
    if (c.patterns.size() == 1) {
      std::string stem =
          c.expected.empty() ? "-" : c.expected[0].substr(c.expected[0].find(':') + 1);
      EXPECT_EQ(RunAutomaton(c.patterns[0], c.name), stem) << c.patterns[0] << " " << c.name;
    }
  }
}

// The matches worked out once for a prerequisite pattern are the matches
// of each name it makes, whether the pattern decides them (no registered
// prefix or suffix is longer than its own) or not (then they are matched
// as any name is); registering another %-target is taken into account.
TEST_F(PercentGraph, PatternNamesMatchAsAnyName) {
  auto listed = [](PercentMatch* list) {
    std::vector<std::string> out;
    PercentMatch* prev = nullptr;
    for (PercentMatch* m = list; m != nullptr; m = m->next) {
      EXPECT_EQ(m->prev, prev);
      out.push_back(std::string(m->target->entry->name) + ":" + std::to_string(m->score) + ":" +
                    std::string(m->stem_at, m->stem_length));
      prev = m;
    }
    FreePercentMatches(list);
    return out;
  };
  struct Case {
    std::vector<const char*> registered;
    const char* pattern;  // made of an entry's name, so that its address stays
    const char* stem;
  };
  const std::vector<Case> cases = {
      {{"%", "%.o", "%.c", "%.a"}, "%.cc", "x"},
      {{"%", "%.o", "%.c", "%.a"}, "%.c", "dir/x.y"},
      {{"%", "%.o", "%.c"}, "%.o", ""},
      {{"%.tar.gz", "%.gz", "%"}, "%.gz", "a.tar"},      // a longer suffix: matched by name
      {{"lib%.a", "%.a", "%"}, "lib%.a", "m"},           // prefixes too
      {{"lib%.a", "%.a", "%"}, "%.a", "libm"},           // a longer prefix: matched by name
      {{"%.o", "x%o"}, "x%o", "."},                      // equal scores keep their order
  };
  for (const Case& c : cases) {
    ResetPercentTargets();
    for (const char* p : c.registered) RegisterPercentTarget(p);
    const char* pattern = MakeTargetCellFor(c.pattern)->entry->name;
    std::string name(pattern);
    name.replace(name.find('%'), 1, c.stem);
    EXPECT_EQ(listed(MatchPatternName(name.c_str(), name.size(), pattern)),
              listed(MatchPercentTargetSpans(name.c_str())))
        << c.pattern << " " << name;
    // The registry changes: the pattern's matches are worked out again.
    RegisterPercentTarget("%c");
    EXPECT_EQ(listed(MatchPatternName(name.c_str(), name.size(), pattern)),
              listed(MatchPercentTargetSpans(name.c_str())))
        << c.pattern << " " << name << " (after %c)";
  }
}

TEST_F(PercentGraph, RegistrationUsesTheExistingCell) {
  TargetCell* cell = MakeTargetCellFor("%.o");
  RegisterPercentTarget("%.o");
  PercentMatch* list = MatchPercentTargets("a.o");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->target, cell);
  FreePercentMatches(list);
}

TEST_F(PercentGraph, ManyPatternsOneLongName) {
  // Matching stays a single pass: a long name against many patterns.
  std::vector<std::string> patterns;
  for (int i = 0; i < 200; ++i) patterns.push_back("%.x" + std::to_string(i));
  for (const std::string& p : patterns) RegisterPercentTarget(p.c_str());
  std::string name(100000, 'a');
  name += ".x77";
  PercentMatch* list = MatchPercentTargets(name.c_str());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->next, nullptr);
  EXPECT_STREQ(list->target->entry->name, "%.x77");
  EXPECT_EQ(std::string(list->stem), std::string(100000, 'a'));
  FreePercentMatches(list);
}

[[noreturn]] void ThrowingExit(int status) { throw std::runtime_error(std::to_string(status)); }

TEST_F(PercentGraph, SecondPercentIsAnError) {
  SetExitSeam(ThrowingExit);
  testing::internal::CaptureStderr();
  EXPECT_THROW(RegisterPercentTarget("%a%"), std::runtime_error);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Error -- Only one % allowed within a %-meta target\n"), std::string::npos)
      << err;

  // Under -k the pattern is kept with two wildcards; matching it never reads
  // past the end of a name.
  ResetPercentTargets();
  KeepGoing = true;
  testing::internal::CaptureStderr();
  RegisterPercentTarget("%%");
  RegisterPercentTarget("x%.%");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(Matches(""), V({}));
  EXPECT_EQ(Matches("x.y"), V({"%%:x.y", "x%.%:y"}));
}

TEST_F(PercentGraph, CycleThroughRules) {
  // %.o : %.c and %.c : %.o, each %-target holding one rule instance.
  auto rule = [](const char* target, const char* prereq) {
    TargetCell* t = MakeTargetCellFor(target);
    t->state |= STATE_META | STATE_MULTI_RULE;
    TargetCell* instance = new TargetCell;
    instance->entry = t->entry;
    AddPrereq(t, instance, false, true);
    AddPrereq(instance, MakeTargetCellFor(prereq), false, true);
    RegisterPercentTarget(target);
  };
  rule("%.o", "%.c");
  rule("%.y", "%.c");
  CheckInferenceGraph();  // no cycle: returns

  SetExitSeam(ThrowingExit);
  rule("%.c", "%.o");
  testing::internal::CaptureStderr();
  EXPECT_THROW(CheckInferenceGraph(), std::runtime_error);
  std::string err = testing::internal::GetCapturedStderr();
  // The search starts from the newest registration.
  EXPECT_NE(err.find("Error -- Detected circular dependency in inference graph at [%.c]\n"),
            std::string::npos)
      << err;
}

}  // namespace
