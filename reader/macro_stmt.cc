#include "reader/macro_stmt.h"

#include <cstring>

#include "core/strings.h"
#include "core/symbols.h"
#include "driver/diag.h"

char* LastMacroName = nullptr;

int ClassifyAssignOp(const char* token) { return std::strcmp(token, "=") == 0 ? 1 : 0; }

// A minimal statement: name = value, with the name and value trimmed.
int TryMacroStatement(char* line, uint16_t flags) {
  char* eq = std::strchr(line, '=');
  if (eq == nullptr) return 0;
  char* name_end = eq;
  while (name_end > line && (name_end[-1] == ' ' || name_end[-1] == '\t')) --name_end;
  char* name_start = line + std::strspn(line, " \t");
  if (name_end <= name_start) {
    ReportError("No macro name");
    return 1;
  }
  if (std::strpbrk(name_start, " \t") != nullptr && std::strpbrk(name_start, " \t") < name_end)
    return 0;
  char* name = SubStr(name_start, name_end);
  DefineMacro(name, eq + 1, flags);
  FreeStr(LastMacroName);
  LastMacroName = name;
  return 1;
}
