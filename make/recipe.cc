#include "make/recipe.h"

#include <cstdio>
#include <cstring>

#include "core/config.h"
#include "core/diag.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/symbols.h"
#include "core/targets.h"
#include "expand/expand.h"
#include "make/child.h"
#include "sys/os.h"
#include "sys/tempfile.h"

TargetCell* CurrentTarget = nullptr;
bool TrialExpansion = false;
bool SummingRecipe = false;
RecipeLine* GroupRecipeSlots[3] = {nullptr, nullptr, nullptr};

namespace {

// Looked up or defined by the first RunRecipe of the run.
bool RecipeMacrosReady = false;
SymbolEntry* UseShellEntry = nullptr;
bool CommandHook = false;

constexpr const char* kPrefixChars = " \t\n+-@%";

void SetUseShell(bool yes) {
  FreeStr(UseShellEntry->value);
  UseShellEntry->value = DupStr(yes ? "yes" : "no");
}

// Takes the leading run of prefix characters off s, in place.
void StripPrefixes(char* s) {
  size_t n = std::strspn(s, kPrefixChars);
  if (n != 0) std::memmove(s, s + n, std::strlen(s + n) + 1);
}

bool IsBlankText(const char* s) { return s[std::strspn(s, " \t")] == 0; }

// Prefix attributes found in the expansion of a line that starts with '$'.
// The expansion is only a trial: nothing it would create is created, and
// nothing it would print is printed.
uint32_t TrialPrefixFlags(const char* text) {
  uint32_t saved = GlobalAttributes;
  GlobalAttributes |= ATTR_SILENT;
  TrialExpansion = true;
  char* x = ExpandText(text);
  TrialExpansion = false;
  uint32_t flags = RecipePrefixFlags(x);
  FreeStr(x);
  GlobalAttributes = saved;
  return flags;
}

// The COMMAND hook: the line's first word becomes CMNDNAME, the rest
// CMNDARGS, and the command run is the expansion of $(COMMAND).
char* ApplyCommandHook(char* cmd) {
  size_t n = std::strcspn(cmd, " \t\n");
  char* name = SubStr(cmd, cmd + n);
  const char* args = cmd[n] != 0 ? cmd + n + std::strspn(cmd + n, " \t\n") : "";
  DefineMacro("CMNDNAME", name, MACRO_QUIET | MACRO_FINAL);
  DefineMacroText("CMNDARGS", args, MACRO_QUIET | MACRO_FINAL);
  FreeStr(name);
  FreeStr(cmd);
  return ExpandText("$(COMMAND)");
}

}  // namespace

void ResetRecipeState() {
  RecipeMacrosReady = false;
  UseShellEntry = nullptr;
  CommandHook = false;
  CurrentTarget = nullptr;
  TrialExpansion = false;
  for (auto& slot : GroupRecipeSlots) slot = nullptr;
}

int RunRecipe(TargetCell* target) {
  uint32_t attrs = GlobalAttributes | target->attrs;
  bool echo = TraceOnly || !(attrs & ATTR_SILENT);
  bool group = target->state & STATE_GROUP_RECIPE;
  RecipeLine* saved_slot = GroupRecipeSlots[1];
  GroupRecipeSlots[1] = target->recipe;
  const char* name = target->entry->name;

  FILE* file = nullptr;
  char* file_name = nullptr;
  if (group) {
    CurrentTarget = target;
    if (!TraceOnly) file = OpenGroupFile(GroupSuffix, target, &file_name);
    if (echo) std::printf("[\n");
    if (attrs & ATTR_PROLOG) WriteGroupRecipe(GroupRecipeSlots[0], file, name, echo);
  }

  if (!RecipeMacrosReady) {
    RecipeMacrosReady = true;
    UseShellEntry = DefineMacro("USESHELL", nullptr, MACRO_QUIET | MACRO_FINAL);
    CommandHook = FindSymbol(MacroTable, "COMMAND", nullptr, nullptr) != nullptr;
  }

  int result = 0;
  for (RecipeLine* line = GroupRecipeSlots[1]; line != nullptr; line = line->next) {
    CheckSignals();
    bool last = line->next == nullptr;
    CurrentTarget = target;
    // After a failure under -k the remaining lines are neither shown nor
    // run; the last one still completes the target.
    if (!group && (target->attrs & ATTR_FAILED_CONTINUING)) {
      if (last) result = RunCommand(nullptr, false, true, target, false, false, true);
      continue;
    }
    const char* text = line->text ? line->text : "";
    uint32_t line_extra = 0;
    bool dollar_line = !group && text[0] == '$';
    if (dollar_line) line_extra = TrialPrefixFlags(text);
    uint32_t line_attrs = line->flags | attrs | line_extra;
    bool shell = line_attrs & ATTR_USESHELL;
    SetUseShell(group || shell);

    char* cmd = ExpandText(text);
    if (dollar_line) StripPrefixes(cmd);
    bool blank = IsBlankText(cmd);
    if (CommandHook && !group && !blank) {
      cmd = ApplyCommandHook(cmd);
      line_attrs |= RecipePrefixFlags(cmd);
      shell = line_attrs & ATTR_USESHELL;
      StripPrefixes(cmd);
      blank = IsBlankText(cmd);
    }

    bool execute = !TraceOnly;
    // Under -n a line that names $(MAKE) itself still runs, so that a
    // recursive make can show its own commands.
    if (!group && TraceOnly && std::strstr(text, "$(MAKE)") != nullptr) execute = true;

    if (group) {
      WriteGroupLine(cmd, true, file, name, echo, false);
      FreeStr(cmd);
      continue;
    }
    if (!blank)
      EchoCommand(cmd, !execute || !(line_attrs & ATTR_SILENT), false);
    else
      execute = false;
    result = RunCommand(cmd, false, execute, target, line_attrs & ATTR_IGNORE, shell, last);
    FreeStr(cmd);
  }

  if (group && !(target->attrs & ATTR_FAILED_CONTINUING)) {
    if (attrs & ATTR_EPILOG) WriteGroupRecipe(GroupRecipeSlots[2], file, name, echo);
    if (echo) std::printf("]\n");
    if (file != nullptr) CloseGroupFile(target, file);
    result = RunCommand(file_name, true, !TraceOnly, target, attrs & ATTR_IGNORE, true, true);
  }
  FreeStr(file_name);
  GroupRecipeSlots[1] = saved_slot;
  target->attrs &= ~ATTR_FAILED_CONTINUING;
  return result;
}

void EchoCommand(char* text, bool echo, bool escapes) {
  if (echo) {
    std::printf("%s\n", text);
    std::fflush(stdout);
  }
  if (EscapePrefix == nullptr || *EscapePrefix == 0) return;
  char set[3] = {EscapePrefix[0], '\\', 0};
  for (char* p = std::strpbrk(text, set); p != nullptr; p = std::strpbrk(p, set)) {
    if (p[0] == '\\' && p[1] == '\n') {
      // A continued command is shown as written and runs as one line.
      std::memmove(p, p + 2, std::strlen(p + 2) + 1);
    } else if (escapes && p[0] == EscapePrefix[0]) {
      DecodeEscape(p);
      ++p;
    } else {
      ++p;
    }
  }
}

void WriteGroupLine(char* text, bool newline, FILE* file, const char* target_name, bool echo,
                    bool escapes) {
  EchoCommand(text, echo, escapes);
  if (TraceOnly || file == nullptr) return;
  std::fputs(text, file);
  if (newline) std::fputc('\n', file);
  std::fflush(file);
  if (std::ferror(file))
    ReportFatal("Write error on temporary file, while processing `%s'", target_name);
}

void WriteGroupRecipe(RecipeLine* recipe, FILE* file, const char* target_name, bool echo) {
  for (RecipeLine* line = recipe; line != nullptr; line = line->next) {
    char* x = ExpandText(line->text);
    WriteGroupLine(x, true, file, target_name, echo, false);
    FreeStr(x);
  }
}

void FindGroupRecipe(const char* name, RecipeLine** slot) {
  SymbolEntry* e = FindSymbol(TargetTable, name, nullptr, nullptr);
  *slot = e != nullptr && e->cell != nullptr ? e->cell->recipe : nullptr;
}
