/*
 * Checks how prerequisite lists are spliced and copied, and when a visited target is made again.
 * The splice tests build a three-link list, hand its middle link to SpliceDynamicPrereq and
 * compare the list rendered as short strings. Target cells are found by name in a table that
 * outlives a single test, so the splice names carry the running test's name as a prefix to keep
 * the cells of different tests apart.
 */
#include "make/update.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config.h"
#include "core/strings.h"
#include "core/targets.h"
#include "core/test_support.h"
#include "infer/paths.h"

namespace {

class UpdateTest : public ::testing::Test {
 protected:
  PathSeparators separators_;
};

class SpliceTest : public UpdateTest {
 protected:
  // A target t with the prerequisites a, $(D), z.
  void SetUp() override {
    UpdateTest::SetUp();
    t_ = MakeTargetCellFor(Unique("t"));
    for (const char* n : {"a", "$(D)", "z"})
      AddPrereq(t_, MakeTargetCellFor(Unique(n)), false, true);
    dyn_ = t_->prereqs->next;
  }
  // The pointer is good only until the next call, since push_back may move the strings; SetUp
  // passes each one on before it asks for another.
  const char* Unique(const char* n) {
    names_.push_back(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                     "." + n);
    return names_.back().c_str();
  }
  // Shows each link as the name after its prefix, with * for LINK_INFERRED:
  // SeveralNamesKeepTheirOrder.q with the flag set comes out as q*.
  std::vector<std::string> List() {
    std::vector<std::string> out;
    for (PrereqLink* l = t_->prereqs; l != nullptr; l = l->next) {
      std::string n = l->cell ? l->cell->entry->name : "(null)";
      size_t dot = n.find('.');
      n = dot == std::string::npos ? n : n.substr(dot + 1);
      if (l->flags & LINK_INFERRED) n += "*";
      out.push_back(n);
    }
    return out;
  }
  PrereqLink* Splice(const std::string& names) {
    std::string buf = names;
    PrereqLink* r = SpliceDynamicPrereq(t_, dyn_, buf.data());
    EXPECT_EQ(buf, names);  // the text is given back whole
    return r;
  }
  // Gives the same prefixed name as Unique but by value, so several can be joined in one
  // expression.
  std::string Name(const char* n) {
    return std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "." + n;
  }
  TargetCell* t_ = nullptr;
  PrereqLink* dyn_ = nullptr;
  std::vector<std::string> names_;
};

using V = std::vector<std::string>;

TEST_F(SpliceTest, SeveralNamesKeepTheirOrder) {
  EXPECT_EQ(Splice(Name("p") + " " + Name("q") + "  " + Name("r")), dyn_);
  EXPECT_EQ(List(), (V{"a", "p", "q*", "r*", "z"}));
}

TEST_F(SpliceTest, NamesAlreadyListedAreSkipped) {
  // a and z are listed from the start and the second q repeats the first, so only q is new, and it
  // takes over dyn_ itself, without a star.
  Splice(Name("a") + " " + Name("q") + " " + Name("z") + " " + Name("q"));
  EXPECT_EQ(List(), (V{"a", "q", "z"}));
}

TEST_F(SpliceTest, NothingNewLeavesAnEmptyLink) {
  for (const std::string& names :
       {std::string(""), std::string(" \t "), Name("a"), Name("a") + " " + Name("z")}) {
    // The round before left the cell null, so the link gets a dynamic prerequisite again before
    // each splice.
    dyn_->cell = MakeTargetCellFor(Name("$(D)").c_str());
    PrereqLink* r = Splice(names);
    EXPECT_EQ(r->cell, nullptr) << "[" << names << "]";
    EXPECT_EQ(r->flags, 0);
  }
  // A blank expansion never creates a target with an empty name.
  EXPECT_EQ(FindSymbol(TargetTable, "", nullptr, nullptr), nullptr);
}

TEST_F(SpliceTest, OneName) {
  Splice(Name("only"));
  EXPECT_EQ(List(), (V{"a", "only", "z"}));
}

TEST_F(UpdateTest, CopyPrereqList) {
  EXPECT_EQ(CopyPrereqList(nullptr), nullptr);
  TargetCell* t = MakeTargetCellFor("copy.t");
  AddPrereq(t, MakeTargetCellFor("copy.a"), false, true);
  // A flag on the second link alone shows that flags are copied link by link.
  AddPrereq(t, MakeTargetCellFor("copy.b"), false, true)->flags = LINK_INFERRED;
  PrereqLink* c = CopyPrereqList(t->prereqs);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c, t->prereqs);
  EXPECT_EQ(c->cell, t->prereqs->cell);
  ASSERT_NE(c->next, nullptr);
  EXPECT_EQ(c->next->cell, t->prereqs->next->cell);
  EXPECT_EQ(c->next->flags, LINK_INFERRED);
  EXPECT_EQ(c->next->next, nullptr);
}

TEST_F(UpdateTest, RevisitTargetLooksRemoveUpWithoutCreatingIt) {
  ResetMakeState();
  TargetCell* p = MakeTargetCellFor("revisit.p");
  PrereqLink link;
  link.cell = p;
  p->state |= STATE_VISITED | STATE_MADE;
  // Made in the start directory and asked for there again: nothing to do.
  EXPECT_EQ(RevisitTarget(p, &link, nullptr), 0);
  EXPECT_EQ(FindSymbol(TargetTable, ".REMOVE", nullptr, nullptr), nullptr);
  EXPECT_EQ(p->state & STATE_MADE, STATE_MADE);
  // Asked for from a directory of its own: it is made again there.
  TargetCell* other = MakeTargetCellFor("revisit.other");
  other->setdir = const_cast<char*>(InternDirName("/elsewhere"));
  EXPECT_EQ(RevisitTarget(p, &link, other), 1);
  EXPECT_EQ(p->state & (STATE_MADE | STATE_VISITED), 0);
  EXPECT_EQ(link.cell, p);
}

}  // namespace
