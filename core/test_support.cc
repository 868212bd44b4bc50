#include "core/test_support.h"

#include "core/config.h"
#include "core/diag.h"
#include "core/settings.h"
#include "core/symbols.h"
#include "driver/startup.h"
#include "sys/os.h"

namespace {
[[noreturn]] void ThrowExit(int status) { throw ExitCalled(status); }
}  // namespace

void ResetForTest() {
  ResetRunState();
  static char program[] = "vorel";
  char* argv[] = {program, nullptr};
  InitRootTargets(1, argv);
  InitBuiltinMacros(GetSwitchChar(), GetCwd());
  SetExitSeam(ThrowExit);
}

PathSeparators::PathSeparators() : saved_brk(DirBrkStr), saved_sep(DirSepStr) {
  DirBrkStr = brk;
  DirSepStr = sep;
}

PathSeparators::~PathSeparators() {
  DirBrkStr = saved_brk;
  DirSepStr = saved_sep;
}

std::string Numbered(const char* prefix, long n, const char* suffix) {
  std::string s(prefix);
  s += std::to_string(n);
  s += suffix;
  return s;
}
