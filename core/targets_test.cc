/*
 * Checks the target graph through its public calls: cells are made by name, linked with AddPrereq,
 * and the resulting lists, flags and cycle answers are compared with what is expected. The fixture
 * resets the shared tables before each test, and within a test the same name leads back to the
 * same cell, so later calls build on earlier links. Fatal errors arrive as ExitCalled, because the
 * reset installs an exit seam that throws.
 */
#include "core/targets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/strings.h"
#include "core/test_support.h"

namespace {

class Targets : public ::testing::Test {
 protected:
  void SetUp() override { ResetForTest(); }
  TargetCell* Cell(const char* name) { return MakeTargetCellFor(name); }
  // Looks a name up without creating it, so a test can tell that no cell was made.
  TargetCell* Existing(const char* name) {
    SymbolEntry* e = GetSymbol(name, TargetTable, false);
    return e ? e->cell : nullptr;
  }
  std::vector<std::string> Names(TargetCell* c) {
    std::vector<std::string> out;
    for (PrereqLink* l = c->prereqs; l; l = l->next) out.push_back(l->cell->entry->name);
    return out;
  }
};

TEST_F(Targets, LibraryMemberNames) {
  LibraryMemberMode = false;
  TargetCell* lib = Cell("lib.a(obj.o)");
  EXPECT_STREQ(lib->entry->name, "lib.a");
  EXPECT_TRUE(lib->attrs & ATTR_LIBRARY);
  EXPECT_TRUE(lib->attrs & ATTR_MEMBER_LIBRARY);
  EXPECT_EQ(Names(lib), std::vector<std::string>{"obj.o"});
  // In this mode the call returns the member's cell; the link still goes onto the same lib.a cell,
  // which then holds both members.
  LibraryMemberMode = true;
  TargetCell* sym = Cell("lib.a((sym))");
  LibraryMemberMode = false;
  EXPECT_STREQ(sym->entry->name, "sym");
  EXPECT_TRUE(sym->attrs & ATTR_SYMBOL);
  EXPECT_EQ(Names(lib), (std::vector<std::string>{"obj.o", "sym"}));
  // Empty inner parentheses name no symbol: the member is "()" itself, and
  // no cell with an empty name is made.
  TargetCell* lib2 = Cell("lib2.a(())");
  EXPECT_EQ(Names(lib2), std::vector<std::string>{"()"});
  EXPECT_EQ(Existing("()")->attrs & ATTR_SYMBOL, 0u);
  EXPECT_EQ(Existing(""), nullptr);
}

TEST_F(Targets, OrdinaryNamesWithParentheses) {
  // Each name misses one condition for splitting: a '$' stands before the parenthesis, text
  // follows the ')', nothing precedes the '(', or nothing lies between the two.
  for (const char* name : {"$(x)", "a(b)c", "(a)", "a()"}) {
    TargetCell* c = Cell(name);
    EXPECT_STREQ(c->entry->name, name);
    EXPECT_EQ(c->prereqs, nullptr) << name;
  }
}

TEST_F(Targets, AddPrereqKeepsOneLinkAndItsPlace) {
  TargetCell* t = Cell("t");
  PrereqLink* a = AddPrereq(t, Cell("a"), false, false);
  AddPrereq(t, Cell("b"), false, false);
  // at_front places new links only; a cell already listed keeps its link and its position.
  EXPECT_EQ(AddPrereq(t, Cell("a"), true, false), a);
  AddPrereq(t, Cell("c"), true, false);
  EXPECT_EQ(Names(t), (std::vector<std::string>{"c", "a", "b"}));
}

TEST_F(Targets, LongListsStayDuplicateFreeAndOrdered) {
  TargetCell* t = Cell("t");
  std::vector<std::string> want;
  // The index is built when p16 is added, as 16 links are walked then; the repeated p0 is found by
  // walking before that and through the index afterwards.
  for (int i = 0; i < 200; ++i) {
    std::string n = Numbered("p", i);
    want.push_back(n);
    AddPrereq(t, Cell(n.c_str()), false, false);
    AddPrereq(t, Cell("p0"), false, false);
  }
  AddPrereq(t, Cell("front"), true, false);
  want.insert(want.begin(), "front");
  // Adding front also moved the index's head, so the index is still current; p150 is found there
  // and stays where it was.
  AddPrereq(t, Cell("p150"), true, false);
  EXPECT_EQ(Names(t), want);
  ClearPrereqs(t);
  EXPECT_EQ(t->prereqs, nullptr);
  AddPrereq(t, Cell("p5"), false, false);
  EXPECT_EQ(Names(t), std::vector<std::string>{"p5"});
}

TEST_F(Targets, NamingALongListAgainFindsEveryLink) {
  // a : $(BIG) written twice: each name of the second line is found through
  // the index (bench/parse_bench.sh measures the speed).
  constexpr int kNames = 5000;
  TargetCell* t = Cell("t");
  std::vector<TargetCell*> cells;
  std::vector<PrereqLink*> links;
  for (int i = 0; i < kNames; ++i) cells.push_back(Cell(Numbered("p", i).c_str()));
  for (TargetCell* c : cells) links.push_back(AddPrereq(t, c, false, false));
  for (int i = 0; i < kNames; ++i) ASSERT_EQ(AddPrereq(t, cells[i], false, false), links[i]);
  int n = 0;
  for (PrereqLink* l = t->prereqs; l != nullptr; l = l->next) ++n;
  EXPECT_EQ(n, kNames);
}

TEST_F(Targets, SpecialCellsAsPrerequisites) {
  TargetCell* meta = Cell("%.o");
  meta->state |= STATE_META;
  EXPECT_THROW(AddPrereq(Cell("t"), meta, false, false), ExitCalled);
  EXPECT_NO_THROW(AddPrereq(Cell("t"), meta, false, true));
}

TEST_F(Targets, Cycles) {
  TargetCell* a = Cell("a");
  TargetCell* b = Cell("b");
  TargetCell* c = Cell("c");
  TargetCell* d = Cell("d");
  AddPrereq(a, b, false, false);
  AddPrereq(a, c, false, false);
  AddPrereq(b, d, false, false);
  AddPrereq(c, d, false, false);
  EXPECT_EQ(CheckCycles(a, false), 0);  // a diamond is no cycle
  // Closes the cycle a, b, d, a. The next outermost call starts a new pass, so the clean result
  // remembered for d does not hide the new link.
  AddPrereq(d, a, false, false);
  EXPECT_EQ(CheckCycles(a, false), 1);
  // The marks are taken off on the way out even when a cycle was found; a leftover one would read
  // as a cycle in the next search.
  EXPECT_EQ(a->state & STATE_MARK, 0);
  EXPECT_THROW(CheckCycles(a, true), ExitCalled);
}

TEST_F(Targets, CycleCheckOnALatticeIsFast) {
  // 60 layers of two cells, each cell needing both cells of the next layer:
  // 2^60 paths, which only a memory of searched cells gets through.
  std::vector<TargetCell*> prev;
  TargetCell* top = Cell("top");
  prev.push_back(top);
  for (int layer = 0; layer < 60; ++layer) {
    std::vector<TargetCell*> cur = {Cell(Numbered("l", layer, "a").c_str()),
                                    Cell(Numbered("l", layer, "b").c_str())};
    for (TargetCell* p : prev)
      for (TargetCell* c : cur) AddPrereq(p, c, false, false);
    prev = cur;
  }
  EXPECT_EQ(CheckCycles(top, false), 0);
  AddPrereq(prev[1], top, false, false);
  EXPECT_EQ(CheckCycles(top, false), 1);
}

TEST_F(Targets, CycleReportNamesTheCellMetTwice) {
  TargetCell* a = Cell("a");
  TargetCell* b = Cell("b");
  TargetCell* c = Cell("c");
  AddPrereq(a, b, false, false);
  AddPrereq(b, c, false, false);
  AddPrereq(c, b, false, false);
  testing::internal::CaptureStderr();
  EXPECT_THROW(CheckCycles(a, true), ExitCalled);
  // The search starts at a, but b is the cell still marked when c leads back to it.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "vorel:  Error -- Detected circular dependency in graph at [b]\n");
}

TEST_F(Targets, RecipeLines) {
  RecipeLine* l = AddRecipeLine("\t@-echo x", nullptr, false, false);
  ASSERT_NE(l, nullptr);
  EXPECT_STREQ(l->text, "echo x");
  EXPECT_EQ(l->flags, ATTR_SILENT | ATTR_IGNORE);
  EXPECT_EQ(RecipePrefixFlags("-@ x"), ATTR_SILENT | ATTR_IGNORE);
  EXPECT_EQ(RecipePrefixFlags("+%cmd"), ATTR_USESHELL | ATTR_SWAP);
  // Blank text adds nothing and hands back the previous line, so a caller can go on chaining from
  // it.
  EXPECT_EQ(AddRecipeLine("   ", l, false, false), l);
  RecipeLine* kept = AddRecipeLine("   ", l, true, true);
  EXPECT_STREQ(kept->text, "   ");
  EXPECT_EQ(l->next, kept);
  RecipeLine* inline_line = AddRecipeLine("", nullptr, true, false);
  ASSERT_NE(inline_line, nullptr);
  EXPECT_STREQ(inline_line->text, "");
  RecipeLine* group = AddRecipeLine("@echo g", nullptr, true, true);
  EXPECT_STREQ(group->text, "@echo g");
  EXPECT_EQ(group->flags, 0u);
}

}  // namespace
