#include "expand/functions.h"

#include <gtest/gtest.h>

#include <string>

#include "core/strings.h"
#include "core/symbols.h"
#include "core/targets.h"
#include "driver/config.h"
#include "driver/options.h"
#include "expand/expand.h"
#include "make/recipe.h"

namespace {

class FunctionsTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetSymbolTables();
    InitBuiltinMacros();
    CurrentTarget = nullptr;
    KeepGoing = false;
  }
  void TearDown() override {
    CurrentTarget = nullptr;
    KeepGoing = false;
  }
  static std::string Expand(const char* text) {
    char* r = ExpandText(text);
    std::string s = r;
    FreeStr(r);
    return s;
  }
  static std::string ExpandNoting(const char* text, std::string* messages) {
    testing::internal::CaptureStderr();
    std::string r = Expand(text);
    *messages = testing::internal::GetCapturedStderr();
    return r;
  }
};

TEST_F(FunctionsTest, Table) {
  DefineMacroText("OS", "dos", 0);
  DefineMacroText("EMPTY", "", 0);
  DefineMacroText("ONE", "1", 0);
  DefineMacroText("SRC", "a.c b.c", 0);
  // Expanding this one would stop the run: it shows which texts stay unexpanded.
  DefineMacroText("LOOP", "$(LOOP)", 0);
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"$(eq,a,a yes no)", "yes"},
      {"$(eq,a,b yes no)", "no"},
      {"$(eq,a,b yes)", ""},
      {"$(eq,a,a  yes   no)", "yes"},
      {"$(eq,x,x a\tb c)", "a\tb"},
      {"$(eq,x,y a\tb c)", "c"},
      {"$(eq,$(OS),dos yes no)", "yes"},
      {"$(eq,$(OS),unix yes no)", "no"},
      {"$(eq,a,a $(ONE) $(LOOP))", "1"},
      {"$(eq,a,b $(LOOP) $(ONE))", "1"},
      {"$(eq,$(strip  a),a yes no)", "yes"},
      {"$(eq,a,a $(sort b a) no)", "a b"},
      {"$(!eq,a,b yes no)", "yes"},
      {"$(!eq,a,a yes no)", "no"},
      {"$(null,$(EMPTY) empty)", "empty"},
      {"$(null,$(ONE) empty)", ""},
      {"$(null,,yes no)", "no"},
      {"$(!null,$(ONE) full empty)", "full"},
      {"$(!null,$(EMPTY) full empty)", "empty"},
      {"$(nil $(LOOP))", ""},
      {"$(nilly $(LOOP))", ""},
      {"$(sort c b a)", "a b c"},
      {"$(sort B a A b)", "A B a b"},
      {"$(sort  )", ""},
      {"$(sort)", ""},
      {"$(sorted b a)", "a b"},
      {"$(strip  a   b  )", "a b"},
      {"$(strip a)", "a"},
      {"$(subst,.c,.o a.c b.c)", " a.o b.o"},
      {"$(subst,.c,.o $(SRC))", " a.o b.o"},
      {"$(subst,,x a.c)", " a.c"},
      {"$(subst,a a.c)", " .c"},
      {"$(subst,a,x,y a)", " x,y"},
      {"$(nullx,,a b)", "b"},
      {"$(sx bar)", ""},
      {"$(n bar)", ""},
      {"${eq,a,a yes no}", "yes"},
  };
  for (const Case& c : cases) EXPECT_EQ(Expand(c.text), c.expected) << "text: " << c.text;
}

TEST_F(FunctionsTest, UnknownFunctionWarns) {
  std::string messages;
  EXPECT_EQ(ExpandNoting("$(foo,x bar)", &messages), "");
  EXPECT_EQ(messages, "vorel:  Warning -- Function 'foo' not implemented at this time\n");
  EXPECT_EQ(ExpandNoting("$(sx bar)", &messages), "");
  EXPECT_EQ(messages, "");
}

TEST_F(FunctionsTest, AssignDefinesAndNamesTheMacro) {
  DefineMacroText("KEEP", "old", MACRO_PRECIOUS);
  std::string messages;
  EXPECT_EQ(ExpandNoting("$(assign X = 1)", &messages), "X");
  EXPECT_EQ(Expand("$(X)"), "1");
  // A precious macro is redefined, and a referenced one without a warning.
  EXPECT_EQ(Expand("$(KEEP)"), "old");
  EXPECT_EQ(ExpandNoting("$(assign KEEP = new)", &messages), "KEEP");
  EXPECT_EQ(messages, "");
  EXPECT_EQ(Expand("$(KEEP)"), "new");
}

TEST_F(FunctionsTest, AssignOfNonStatementIsAnError) {
  KeepGoing = true;
  std::string messages;
  EXPECT_EQ(ExpandNoting("$(assign junk)", &messages), "");
  EXPECT_EQ(messages, "vorel:  Error -- Dynamic macro assignment failed, while making [NIL]\n\n");
  CurrentTarget = MakeTargetCellFor("all");
  EXPECT_EQ(ExpandNoting("$(assign junk)", &messages), "");
  EXPECT_EQ(messages, "vorel:  Error -- Dynamic macro assignment failed, while making [all]\n\n");
}

TEST_F(FunctionsTest, CallFunctionDirectly) {
  char* r = CallFunction("eq,a,a yes no");
  EXPECT_STREQ(r, "yes");
  FreeStr(r);
}

}  // namespace
