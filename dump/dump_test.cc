/*
 * Checks the printout piece by piece and then as a whole, comparing exact text. The fixture builds
 * cells by hand in the shape the dump expects, without reading a makefile: Rule makes a plain
 * target, RuleCell hangs one rule under a container, and Printed captures what a dump call writes.
 * SetUp must run first, since the helpers enter their names in the shared symbol tables and
 * WholeDump needs the root targets. The order of steps inside a test matters too, because RuleCell
 * copies the container as it stands at that moment.
 */
#include "dump/dump.h"

#include <gtest/gtest.h>

#include <string>

#include "core/config.h"
#include "core/strings.h"
#include "core/symbols.h"
#include "core/targets.h"
#include "core/test_support.h"

namespace {

class DumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForTest();
    // Only the tables' own entries: no built-in macros in the way.
    ResetSymbolTables();
    // Static, so the name's storage outlives SetUp; an array rather than a literal, because argv
    // needs writable characters.
    static char program[] = "vorel";
    char* argv[] = {program, nullptr};
    InitRootTargets(1, argv);
  }

  static TargetCell* Cell(const char* name) { return MakeTargetCellFor(name); }

  // STATE_HAS_RULE makes DumpTarget print the cell even when both prereqs and recipe are empty.
  static TargetCell* Rule(const char* name, const char* prereqs, const char* recipe) {
    TargetCell* c = Cell(name);
    c->state |= STATE_HAS_RULE;
    AddPrereqs(c, prereqs);
    AddRecipe(c, recipe);
    return c;
  }
  // Splits at blanks and skips empty pieces: "x y" gives [0,1) and then [2,3), and "" adds
  // nothing.
  static void AddPrereqs(TargetCell* c, const char* names) {
    std::string all = names;
    for (size_t i = 0; i < all.size();) {
      size_t j = all.find(' ', i);
      if (j == std::string::npos) j = all.size();
      if (j > i) AddPrereq(c, Cell(all.substr(i, j - i).c_str()), false, true);
      i = j + 1;
    }
  }
  // Lines separated by '|', each with its prefix characters.
  static void AddRecipe(TargetCell* c, const char* lines) {
    // Starts from the present tail, so a second call appends; last stays null for a cell without a
    // recipe.
    RecipeLine* last = c->recipe;
    while (last != nullptr && last->next != nullptr) last = last->next;
    std::string all = lines;
    for (size_t i = 0; i < all.size();) {
      size_t j = all.find('|', i);
      if (j == std::string::npos) j = all.size();
      RecipeLine* l = AddRecipeLine(all.substr(i, j - i).c_str(), last, false, false);
      // Only the first line becomes the head; later ones are attached by passing last to
      // AddRecipeLine.
      if (c->recipe == nullptr) c->recipe = l;
      last = l;
      i = j + 1;
    }
  }
  // A rule cell of a '::' target or a %-rule instance: a copy of the
  // container with its own prerequisites and recipe.
  static TargetCell* RuleCell(TargetCell* container, int16_t number) {
    TargetCell* r = new TargetCell(*container);
    // The copy must not share the container's lists, or lines added to one rule would show up in
    // the other.
    r->prereqs = nullptr;
    r->prereq_index = nullptr;
    r->recipe = nullptr;
    r->cond_macros = nullptr;
    // The embedded first link has to name the copy itself, and the group starts with no other
    // member.
    r->members.cell = r;
    r->members.next = nullptr;
    r->representative = nullptr;
    // Were STATE_MULTI_RULE kept, DumpTarget would take the copy for another container and never
    // print its recipe.
    r->state = (container->state & ~STATE_MULTI_RULE) | STATE_HAS_RULE;
    r->rule_number = number;
    // Joins the container's prerequisites, which is where DumpTarget looks for the rules to print.
    AddPrereq(container, r, false, true);
    return r;
  }
  // Puts the text at the front, so the printout shows conditionals in the reverse order of the
  // calls.
  static void AddConditional(TargetCell* c, const char* text) {
    StringItem* s = new StringItem;
    s->text = DupStr(text);
    s->next = c->cond_macros;
    c->cond_macros = s;
  }

  // Relies on the outermost piece writing its gathered text before f returns; text still held in
  // the buffer would be missing from the result.
  template <typename F>
  static std::string Printed(F f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(DumpTest, Macros) {
  struct Row {
    const char* name;
    const char* value;
    uint16_t flags;
    const char* expected;
  } rows[] = {
      {"CFLAGS", "-O", MACRO_FINAL, "CFLAGS := -O\n"},
      {"X", "$(Y)", 0, "X = $(Y)\n"},
      {"E", nullptr, 0, "E = \n"},
      {"P", "v", MACRO_PRECIOUS | MACRO_FINAL, "P := v\t # PRECIOUS \n"},
  };
  for (const Row& r : rows) {
    SymbolEntry e;
    e.name = const_cast<char*>(r.name);
    e.value = const_cast<char*>(r.value);
    // The flags travel as an argument and e.flags is not set from the row, so this also shows that
    // DumpMacro goes by its parameter.
    EXPECT_EQ(Printed([&] { DumpMacro(&e, r.flags); }), r.expected) << r.name;
  }
}

TEST_F(DumpTest, RecipeLines) {
  struct Row {
    const char* text;
    uint32_t flags;
    const char* expected;
  } rows[] = {
      {"echo x", 0, "\techo x\n"},
      {"echo x", ATTR_IGNORE | ATTR_SILENT, "\t@-echo x\n"},
      {"cc", ATTR_SWAP | ATTR_USESHELL | ATTR_SILENT | ATTR_IGNORE, "\t@-+%cc\n"},
      {"a\nb\nc", 0, "\ta\\\nb\\\nc\n"},
      {"a\n", 0, "\ta\\\n\n"},
      {nullptr, 0, "\t\n"},
  };
  for (const Row& r : rows) {
    RecipeLine l;
    // A writable copy, so that splitting the text in place would show in the comparison with
    // before.
    l.text = r.text ? DupStr(r.text) : nullptr;
    l.flags = r.flags;
    std::string before = r.text ? r.text : "";
    EXPECT_EQ(Printed([&] { DumpRecipeLine(&l); }), r.expected);
    EXPECT_EQ(std::string(l.text ? l.text : ""), before);  // left as it was
  }
}

TEST_F(DumpTest, RuleWithAttributesInBitOrder) {
  TargetCell* t = Rule("t", "x y", "@-echo x|cc\n-o t");
  // ATTR_GOAL is set as well, yet adds no word to the expected header.
  t->attrs = ATTR_SETDIR | ATTR_SILENT | ATTR_PRECIOUS | ATTR_IGNOREGROUP | ATTR_GOAL;
  t->setdir = DupStr("src");
  EXPECT_EQ(Printed([&] { DumpTarget(t, nullptr, t->state); }),
            "t .PRECIOUS .SILENT .SETDIR=src .IGNOREGROUP : x y \n"
            "\t@-echo x\n"
            "\tcc\\\n-o t\n"
            "\n");
  // .SETDIR= without a directory prints nothing after the "=".
  TargetCell* u = Rule("u", "", "");
  u->attrs = ATTR_SETDIR;
  // Passes STATE_EACH_NEWER in place of the cell's state, which turns ":" into ":!".
  EXPECT_EQ(Printed([&] { DumpTarget(u, nullptr, STATE_EACH_NEWER); }), "u .SETDIR= :! \n\n");
}

TEST_F(DumpTest, WhatIsLeftOut) {
  TargetCell* only_named = Cell("x");
  // The cell has no rule, attribute or prerequisite, so DumpTarget returns before the header.
  EXPECT_EQ(Printed([&] { DumpTarget(only_named, nullptr, 0); }), "");
  only_named->attrs = ATTR_PRECIOUS;  // an attribute alone is enough
  EXPECT_EQ(Printed([&] { DumpTarget(only_named, nullptr, 0); }), "x .PRECIOUS : \n\n");
}

TEST_F(DumpTest, GroupRecipeAndConditionals) {
  TargetCell* g = Rule("g", "p", "echo 1|echo 2");
  // Set after Rule has built the recipe; it adds the brackets and the blank line after "]".
  g->state |= STATE_GROUP_RECIPE;
  AddConditional(g, "A=1");
  AddConditional(g, "B=2");  // newest first
  EXPECT_EQ(Printed([&] { DumpTarget(g, nullptr, g->state); }),
            "g : p \n"
            "[\n"
            "\techo 1\n"
            "\techo 2\n"
            "]\n"
            "\n"
            "g .CONDITIONALS :\n"
            "\tB=2\n"
            "\tA=1\n"
            "\n");
}

TEST_F(DumpTest, UpdateAllGroupThroughItsRepresentative) {
  TargetCell* a = Rule("a", "src", "gen");
  TargetCell* b = Cell("b");
  a->attrs |= ATTR_UPDATEALL;
  b->attrs |= ATTR_UPDATEALL;
  // The representative points to itself, so a passes the check in DumpTarget that silences b.
  a->representative = a;
  b->representative = a;
  PrereqLink* m = new PrereqLink;
  m->cell = b;
  // The embedded link already stands for a, so only b is chained on, giving the header "a b".
  a->members.next = m;
  EXPECT_EQ(Printed([&] { DumpTarget(b, nullptr, b->state); }), "");
  EXPECT_EQ(Printed([&] { DumpTarget(a, nullptr, a->state); }), "a b .UPDATEALL : src \n\tgen\n\n");
}

TEST_F(DumpTest, DoubleColonContainer) {
  TargetCell* c = Cell("c");
  c->state |= STATE_MULTI_RULE | STATE_HAS_RULE | STATE_NO_RECIPE_NEEDED | STATE_RULE_TARGET;
  TargetCell* r1 = RuleCell(c, 1);
  TargetCell* r2 = RuleCell(c, 2);
  // Set after the copies were taken, so the rule cells do not inherit it. The container prints no
  // attributes of its own, hence no .SEQUENTIAL in the expected text.
  c->attrs |= ATTR_SEQUENTIAL;
  AddPrereqs(r1, "x");
  AddRecipe(r1, "echo 1");
  AddPrereqs(r2, "y z");
  AddRecipe(r2, "echo 2");
  AddConditional(c, "V=1");
  AddConditional(r2, "W=2");
  // The container's conditionals come first as GLOBAL, then each rule under the borrowed name c.
  // W=2 belongs to the second rule and follows its recipe.
  EXPECT_EQ(Printed([&] { DumpTarget(c, nullptr, c->state); }),
            "c .GLOBALCONDITIONALS ::\n"
            "\tV=1\n"
            "\n"
            "c :: x \n"
            "\techo 1\n"
            "\n"
            "c :: y z \n"
            "\techo 2\n"
            "c .CONDITIONALS ::\n"
            "\tW=2\n"
            "\n");
}

// The expected text follows the bucket numbers listed below, so a new name or a change to the hash
// or table size can reorder it. Names such as a.o and %.c have cells too, but nothing that
// DumpTarget would print.
TEST_F(DumpTest, WholeDump) {
  DefineMacroText("E", nullptr, 0);
  DefineMacroText("CFLAGS", "-O", MACRO_FINAL);
  DefineMacroText("CC", "gcc", 0);
  DefineMacroText("a", "$(CC)", 0);

  TargetCell* all = Rule("all", "prog", "echo done");
  // Being the first prerequisite of .TARGETS is what earns all the "FIRST USER DEFINED TARGET"
  // line.
  AddPrereq(TARGETS_TARGET, all, false, true);
  Rule("prog", "a.o b.o", "");

  // %.o : %.c as the reader leaves it: the %-target is the container of its
  // instance; the old-style marker .c.o is in neither section.
  TargetCell* pat = Cell("%.o");
  pat->state |= STATE_META | STATE_HAS_RULE | STATE_PERCENT_REGISTERED;
  TargetCell* inst = RuleCell(pat, 1);
  // Follows the copy, like .SEQUENTIAL below, so the instance carries neither
  // STATE_NO_RECIPE_NEEDED nor that attribute.
  pat->state |= STATE_MULTI_RULE | STATE_NO_RECIPE_NEEDED;
  pat->attrs |= ATTR_SEQUENTIAL;
  AddPrereqs(inst, "%.c");
  AddRecipe(inst, "$(CC) -c $<");
  // Indirect prerequisites are printed after the direct ones and in quotes, giving "%.c '%.h'".
  inst->indirect_prereqs = new PrereqLink;
  inst->indirect_prereqs->cell = Cell("%.h");
  TargetCell* marker = Rule(".c.o", "", "");
  // STATE_META keeps the marker out of the targets, STATE_NO_PREREQ out of the inference graph.
  marker->state |= STATE_META | STATE_NO_PREREQ;

  // Buckets: .c.o 2, all 20, a.o 25, .TARGETS 48, .ROOT 55, b.o 66, prog 68,
  // E 70, a 98, CC 112, %.c 153, %.h 158, %.o 165, CFLAGS 174.
  EXPECT_EQ(Printed([] { DumpMakefile(); }),
            "# Dump of vorel macro variables:\n"
            "E = \n"
            "a = $(CC)\n"
            "CC := gcc\n"
            "CFLAGS := -O\n"
            "\n"
            "#====================================\n"
            "# Dump of targets:\n"
            "\n"
            "# ******* FIRST USER DEFINED TARGET ******\n"
            "all : prog \n"
            "\techo done\n"
            "\n"
            ".TARGETS .PHONY .NOSTATE : all \n"
            "\n"
            "# ******* ROOT TARGET ********\n"
            ".ROOT .SEQUENTIAL .PHONY .NOSTATE : .TARGETS \n"
            "\n"
            "prog : a.o b.o \n"
            "\n"
            "\n"
            "#====================================\n"
            "# Dump of inference graph\n"
            "\n"
            "\n"
            "%.o : %.c '%.h' \n"
            "\t$(CC) -c $<\n"
            "\n");
}

}  // namespace
