/*
 * Runs SetTmd on pairs of start and current directory, set through the MakeDir and Pwd globals,
 * and compares the relative path it leaves in the TMD macro with the expected one.
 */
#include "make/setdir.h"

#include <gtest/gtest.h>

#include <string>

#include "core/config.h"
#include "core/symbols.h"

namespace {

const char* Tmd(const char* makedir, const char* pwd) {
  // Static, so the text outlives the call that lent its address to the globals.
  static std::string m, p;
  m = makedir;
  p = pwd;
  char* saved_make = MakeDir;
  char* saved_pwd = Pwd;
  MakeDir = m.data();
  Pwd = p.data();
  SetTmd();
  MakeDir = saved_make;
  Pwd = saved_pwd;
  SymbolEntry* e = FindSymbol(MacroTable, "TMD", nullptr, nullptr);
  return e != nullptr && e->value != nullptr ? e->value : "";
}

TEST(SetTmd, Table) {
  char brk[] = "/\\:";
  char sep[] = "/";
  char* saved_brk = DirBrkStr;
  char* saved_sep = DirSepStr;
  DirBrkStr = brk;
  DirSepStr = sep;
  struct Case {
    const char* makedir;
    const char* pwd;
    const char* tmd;
  } cases[] = {
      {"/proj", "/proj/lib", ".."},
      {"/proj", "/proj", ""},
      {"/proj/a", "/proj/b", "../a"},
      {"/proj/a", "/proj/b/x", "../../a"},
      {"c:\\proj", "c:\\proj\\lib", ".."},
      {"c:\\proj", "d:\\other", "c:\\proj"},  // another drive: the whole start directory
      {"/my dir/a", "/my dir/b c", "../a"},   // blanks belong to the names
  };
  for (const Case& c : cases)
    EXPECT_STREQ(Tmd(c.makedir, c.pwd), c.tmd) << c.makedir << " " << c.pwd;
  // The globals must not keep pointing at brk and sep, which are local arrays that end with this
  // test.
  DirBrkStr = saved_brk;
  DirSepStr = saved_sep;
}

}  // namespace
