#include "make/setdir.h"

#include <string>
#include <vector>

#include "driver/diag.h"
#include "sys/os.h"

// Stand-ins for .INCLUDE until directory changes are written: change
// directory and come back, without PWD or TMD.
namespace {
std::vector<std::string> DirStack;
}  // namespace

int EnterTargetDir(const char* directory, const char* target_name, bool ignore) {
  const char* cwd = GetCwd();
  std::string old = cwd != nullptr ? cwd : ".";
  if (ChangeDir(directory) != 0) {
    if (!ignore)
      ReportFatal("Unable to change to directory `%s', target is [%s]", directory, target_name);
    return 0;
  }
  DirStack.push_back(old);
  return 1;
}

void LeaveTargetDir(bool) {
  if (DirStack.empty()) return;
  (void)ChangeDir(DirStack.back().c_str());
  DirStack.pop_back();
}

void SetTmd() {}
