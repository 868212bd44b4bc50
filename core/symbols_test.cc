/*
 * Exercises the macro table mainly through DefineMacroText and then looks at the stored entry, the
 * bound setting or the bucket chain. The fixture resets the program state before each of its
 * tests, because the tables and settings are globals. Macros such as MAXPROCESS and SHELL are
 * already bound to settings after that reset, so defining them here also drives the code that
 * updates those settings. Errors that would end the program arrive as ExitCalled.
 */
#include "core/symbols.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/config.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/test_support.h"

namespace {

class Macros : public ::testing::Test {
 protected:
  void SetUp() override { ResetForTest(); }
  // Passes create as false, so looking up a name never adds it to the table.
  SymbolEntry* Get(const char* name) { return GetSymbol(name, MacroTable, false); }
  // A missing macro and one with a null value both read as "", so tests that must tell them apart
  // use Get or the entry itself.
  std::string Value(const char* name) {
    SymbolEntry* e = Get(name);
    return e && e->value ? e->value : "";
  }
};

TEST(HashName, Examples) {
  uint32_t h;
  // 'a' is 97 and the length adds 1, giving 98. For "abc" the steps are 97, 97 * 129 + 98 = 12611,
  // 12611 * 129 + 99 = 1626918, then + 3 = 1626921, which is 121 modulo 200.
  EXPECT_EQ(HashName("a", &h), 98);
  EXPECT_EQ(h, 98u);
  EXPECT_EQ(HashName("abc", &h), 121);
  EXPECT_EQ(h, 1626921u);
  EXPECT_EQ(HashName("", &h), 0);
  EXPECT_EQ(h, 0u);
  // Bytes above 0x7f count as negative.
  HashName("\xff", &h);
  EXPECT_EQ(h, static_cast<uint32_t>(-1 + 1));
}

TEST_F(Macros, ValuesAreTrimmedAndMarkedFinal) {
  // A value of blanks is trimmed to nothing and marked final, but an empty one skips that step and
  // gets no mark. A lone brace is enough to keep a value from being final.
  struct Case {
    const char* value;
    uint16_t flags;
    const char* stored;  // null: no value
    bool final;
  } cases[] = {
      {"  a b  ", 0, "a b", true}, {"  a b  ", MACRO_KEEP_BLANKS, "  a b  ", true},
      {"$(Y)", 0, "$(Y)", false},  {"x{y", 0, "x{y", false},
      {"   ", 0, nullptr, true},   {"", 0, nullptr, false},
      {"a\\\nb", 0, "ab", true},   {"a\\\n\\\nb\\x", 0, "ab\\x", true},
  };
  for (const Case& c : cases) {
    // DefineMacro edits its buffer in place, so a literal cannot be passed. The entry holds its
    // own copy, which is why v can be freed before the checks.
    char* v = DupStr(c.value);
    SymbolEntry* e = DefineMacro("M", v, c.flags);
    FreeStr(v);
    if (c.stored == nullptr)
      EXPECT_EQ(e->value, nullptr) << c.value;
    else
      EXPECT_STREQ(e->value, c.stored) << c.value;
    EXPECT_EQ((e->flags & MACRO_FINAL) != 0, c.final) << c.value;
  }
}

TEST_F(Macros, RedefinitionFromItsOwnValue) {
  // The old value's storage is reused for a value no longer than it, which
  // may be a part of the old value itself.
  SymbolEntry* e = DefineMacroText("M", "  one two  ", 0);
  // The stored text is "one two", so the new value starts at offset 4 of the very buffer it is
  // written to. This relies on Define using memmove and keeping the old value until the new one is
  // stored.
  DefineMacroText("M", e->value + 4, 0);
  EXPECT_STREQ(e->value, "two");
  DefineMacroText("M", e->value, MACRO_KEEP_BLANKS);
  EXPECT_STREQ(e->value, "two");
  // Longer than the old text, so this takes the path that allocates a new buffer.
  DefineMacroText("M", "a much longer value", 0);
  EXPECT_STREQ(e->value, "a much longer value");
  DefineMacroText("M", "x\\\ny", 0);  // a text's backslash-newlines go, the text stays
  EXPECT_STREQ(e->value, "xy");
}

TEST_F(Macros, NamesWithOperatorCharactersAreNotExported) {
  EXPECT_TRUE(DefineMacroText("a:b", "1", 0)->flags & MACRO_NO_EXPORT);
  EXPECT_TRUE(DefineMacroText("a=b", "1", 0)->flags & MACRO_NO_EXPORT);
  EXPECT_FALSE(DefineMacroText("ab", "1", 0)->flags & MACRO_NO_EXPORT);
}

TEST_F(Macros, PreciousNeedsForce) {
  DefineMacroText("P", "old", MACRO_PRECIOUS);
  DefineMacroText("P", "new", 0);
  EXPECT_EQ(Value("P"), "old");
  // MACRO_FORCE is only a request: it gets past the precious check and is not stored in the
  // entry's flags.
  DefineMacroText("P", "forced", MACRO_FORCE);
  EXPECT_EQ(Value("P"), "forced");
  // The redefinition did not pass MACRO_PRECIOUS again, so it is gone.
  DefineMacroText("P", "free", 0);
  EXPECT_EQ(Value("P"), "free");
  EXPECT_EQ(Value("SWITCHAR"), "-");
  DefineMacroText("SWITCHAR", "/", 0);
  EXPECT_EQ(Value("SWITCHAR"), "-");
}

TEST_F(Macros, MaxLineLengthSizesTheBuffer) {
  // The size is the value plus 2, but never below 512: 509 and 510 both give 512, and 600 gives
  // 602.
  struct Case {
    const char* value;
    int size;
  } cases[] = {{"100", 512}, {"2046", 2048},   {"509", 512},
               {"510", 512}, {"40000", 40002}, {"600", 602}};
  for (const Case& c : cases) {
    DefineMacroText("MAXLINELENGTH", c.value, MACRO_FINAL);
    EXPECT_EQ(MaxLineLength, c.size) << c.value;
  }
  // The last case left the size at 602, so defining 600 again returns early and keeps the buffer.
  // The change to 2046 installs a new, empty one.
  std::strcpy(LineBuffer, "kept");
  DefineMacroText("MAXLINELENGTH", "600", MACRO_FINAL);
  EXPECT_STREQ(LineBuffer, "kept");
  DefineMacroText("MAXLINELENGTH", "2046", MACRO_FINAL);
  EXPECT_STREQ(LineBuffer, "");
}

TEST(DecimalValue, StopsAtTheEndsOfItsRange) {
  // The value is capped at 2147483647 while digits are read and the sign is applied afterwards, so
  // the lowest result is -2147483647.
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {{"", 0},
               {" \t-12x", -12},
               {"+7", 7},
               {"40000", 40000},
               {"2147483647", 2147483647},
               {"2147483648", 2147483647},
               {"123456789012345678901234567890", 2147483647},
               {"-99999999999", -2147483647}};
  for (const Case& c : cases) EXPECT_EQ(DecimalValue(c.text), c.value) << c.text;
}

TEST_F(Macros, BoundMacrosNeedFinalValues) {
  DefineMacroText("MAXPROCESS", "1", MACRO_FINAL);
  EXPECT_THROW(DefineMacroText("MAXPROCESS", "$(X)", 0), ExitCalled);
  // The new text is stored in the macro before the binding is checked, so the macro shows it
  // although the setting still holds 1.
  EXPECT_EQ(Value("MAXPROCESS"), "$(X)");
  EXPECT_EQ(MaxProcess, 1);
}

TEST_F(Macros, RefusedStringRedefinitionKeepsTheOldSetting) {
  // Under -k the run goes on with the setting's old text, which must stay
  // readable after the macro took the new one.
  KeepGoing = true;
  // SHELL is bound to Shell, which points straight at the macro's value instead of holding a copy.
  DefineMacroText("SHELL", "/bin/sh", MACRO_FINAL);
  DefineMacroText("SHELL", "$(X)", 0);
  KeepGoing = false;
  EXPECT_EQ(Value("SHELL"), "$(X)");
  EXPECT_STREQ(Shell, "/bin/sh");
}

TEST_F(Macros, ProcessLimits) {
  EXPECT_THROW(DefineMacroText("MAXPROCESS", "0", MACRO_FINAL), ExitCalled);
  // The setting is written before its range is checked, so the refused 0 must not carry over into
  // the cases below.
  ResetForTest();
  DefineMacroText("MAXPROCESSLIMIT", "1", MACRO_FINAL);
  EXPECT_NO_THROW(DefineMacroText("MAXPROCESS", "1", MACRO_FINAL));
  // 2 exceeds the limit of 1 set above.
  EXPECT_THROW(DefineMacroText("MAXPROCESS", "2", MACRO_FINAL), ExitCalled);
}

TEST_F(Macros, AttributeMacrosSetGlobalBits) {
  // Any non-empty value sets the bits; only an empty one, stored as null, clears them.
  DefineMacroText(".SILENT", "anything", MACRO_FINAL);
  EXPECT_TRUE(GlobalAttributes & 0x2);
  DefineMacroText(".SILENT", "", MACRO_FINAL);
  EXPECT_FALSE(GlobalAttributes & 0x2);
  EXPECT_EQ(DirSepStr, std::string("/"));
  DefineMacroText("SHELL", "/bin/sh", MACRO_FINAL);
  EXPECT_STREQ(Shell, "/bin/sh");
}

TEST_F(Macros, PushAndPop) {
  DefineMacroText("X", "outer", 0);
  SymbolEntry* outer = Get("X");
  SymbolEntry* inner = DefineMacroText("X", "inner", MACRO_PUSH);
  EXPECT_NE(inner, outer);
  EXPECT_EQ(Value("X"), "inner");
  SymbolEntry* inner2 = DefineMacroText("X", "inner2", MACRO_PUSH);
  EXPECT_EQ(Value("X"), "inner2");
  // Popped out of order, from beneath inner2. The index names inner2, so lookups do not change.
  EXPECT_EQ(PopMacroEntry(inner), inner);
  EXPECT_EQ(Value("X"), "inner2");
  // The next entry in the chain has the same name, so the index is moved on to outer rather than
  // losing the name.
  EXPECT_EQ(PopMacroEntry(inner2), inner2);
  EXPECT_EQ(Get("X"), outer);
  EXPECT_EQ(Value("X"), "outer");
  // Popping does not free the entry, so inner2 can still be passed; no longer linked, it yields
  // null.
  EXPECT_EQ(PopMacroEntry(inner2), nullptr);
}

TEST_F(Macros, NonPrintableNamesAreFatal) {
  EXPECT_THROW(DefineMacroText("a\x01", "1", 0), ExitCalled);
  // The bytes of a name are checked only on creation, so a plain lookup just finds nothing.
  EXPECT_EQ(GetSymbol("b\x01", MacroTable, false), nullptr);
  // The message shows the byte itself, also one above 0x7f.
  struct Case {
    const char* name;
    const char* code;
  } cases[] = {{"a\x7f", "0x7f"},
               {"a\x80", "0x80"},
               {"\xff"
                "b",
                "0xff"},
               {"a\rb", "0x0d"}};
  // "\xff" and "b" are separate literals because a hex escape would take the b as a further digit.
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_THROW(GetSymbol(c.name, TargetTable, true), ExitCalled) << c.code;
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        std::string("vorel:  Error -- Name contains non-printable character [") + c.code + "]\n");
  }
  // Tabs and newlines are accepted.
  EXPECT_NO_THROW(GetSymbol("a\tb\nc", TargetTable, true));
}

TEST_F(Macros, ChainOrderNewestFirst) {
  // Find two names in one bucket; the newer one heads the chain.
  int b1 = HashName("a", nullptr);
  std::string other;
  // Tries names until one falls into the same bucket as "a"; the chain order can only be seen
  // between such names.
  for (int i = 0; other.empty(); ++i) {
    std::string n = Numbered("n", i);
    if (HashName(n.c_str(), nullptr) == b1) other = n;
  }
  DefineMacroText("a", "1", 0);
  DefineMacroText(other.c_str(), "2", 0);
  EXPECT_STREQ(BucketHead(MacroTable, b1)->name, other.c_str());
  EXPECT_STREQ(BucketHead(MacroTable, b1)->next->name, "a");
}

}  // namespace

namespace {

TEST_F(Macros, IndexSurvivesPoppingTheOnlyEntryOfAName) {
  for (int i = 0; i < 3000; ++i) DefineMacroText(Numbered("m", i).c_str(), "v", 0);
  for (int i = 0; i < 50; ++i) {
    // Built by hand because MACRO_PUSH first creates an ordinary entry of that name. Here the pop
    // must find no other entry, so that the index erases the name and closes the gap.
    SymbolEntry* lone = new SymbolEntry;
    std::string name = "lone" + std::to_string(i);
    lone->name = DupStr(name.c_str());
    // PushMacroEntry picks the bucket from the stored hash and does not compute it.
    HashName(lone->name, &lone->hash);
    PushMacroEntry(lone);
    EXPECT_EQ(Get(name.c_str()), lone);
    EXPECT_EQ(PopMacroEntry(lone), lone);
    EXPECT_EQ(Get(name.c_str()), nullptr);
  }
  // Erasing can move neighbouring slots, so every other name must still be reachable.
  for (int i = 0; i < 3000; ++i) ASSERT_NE(Get(Numbered("m", i).c_str()), nullptr) << i;
}

}  // namespace
