#include "make/recipe.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/diag.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/symbols.h"
#include "core/targets.h"
#include "expand/expand.h"
#include "make/child.h"
#include "make/compdb.h"
#include "make/jobs.h"
#include "make/progress.h"
#include "sys/os.h"
#include "sys/tempfile.h"

TargetCell* CurrentTarget = nullptr;
bool TrialExpansion = false;
bool SummingRecipe = false;
RecipeLine* GroupRecipeSlots[3] = {nullptr, nullptr, nullptr};
std::string* EchoSink = nullptr;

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
  EchoSink = nullptr;
  for (auto& slot : GroupRecipeSlots) slot = nullptr;
}

namespace {

void EnsureRecipeMacros() {
  if (RecipeMacrosReady) return;
  RecipeMacrosReady = true;
  UseShellEntry = DefineMacro("USESHELL", nullptr, MACRO_QUIET | MACRO_FINAL);
  CommandHook = FindSymbol(MacroTable, "COMMAND", nullptr, nullptr) != nullptr;
}

// One line of a recipe that is not a group, expanded and with its prefixes
// worked out.
struct LineToRun {
  char* cmd = nullptr;  // owned
  bool execute = false;
  bool echo = false;
  bool ignore = false;
  bool shell = false;
};

LineToRun PrepareLine(const RecipeLine* line, uint32_t attrs) {
  LineToRun l;
  const char* text = line->text ? line->text : "";
  uint32_t line_extra = 0;
  bool dollar_line = text[0] == '$';
  if (dollar_line) line_extra = TrialPrefixFlags(text);
  uint32_t line_attrs = line->flags | attrs | line_extra;
  l.shell = line_attrs & ATTR_USESHELL;
  SetUseShell(l.shell);

  l.cmd = ExpandText(text);
  if (dollar_line) StripPrefixes(l.cmd);
  bool blank = IsBlankText(l.cmd);
  if (CommandHook && !blank) {
    l.cmd = ApplyCommandHook(l.cmd);
    line_attrs |= RecipePrefixFlags(l.cmd);
    l.shell = line_attrs & ATTR_USESHELL;
    StripPrefixes(l.cmd);
    blank = IsBlankText(l.cmd);
  }

  l.execute = !TraceOnly;
  // Under -n a line that names $(MAKE) itself still runs, so that a
  // recursive make can show its own commands.
  if (TraceOnly && std::strstr(text, "$(MAKE)") != nullptr) l.execute = true;
  // --compdb: the line is recorded; it is neither shown nor run. A
  // recursive make runs (quietly) and collects its own commands.
  if (!l.execute && CollectCommand(l.cmd)) blank = true;
  l.echo = !blank && (!l.execute || !(line_attrs & ATTR_SILENT)) && !CollectingCommands;
  if (blank) l.execute = false;
  l.ignore = line_attrs & ATTR_IGNORE;
  return l;
}

// Writes the group file of target (echoing its lines) and returns its name,
// owned by the caller; null under -n.
char* WriteGroupFile(TargetCell* target, uint32_t attrs, bool echo) {
  const char* name = target->entry->name;
  FILE* file = nullptr;
  char* file_name = nullptr;
  CurrentTarget = target;
  if (!TraceOnly) file = OpenGroupFile(GroupSuffix, target, &file_name);
  if (echo) EchoText("[\n");
  if (attrs & ATTR_PROLOG) WriteGroupRecipe(GroupRecipeSlots[0], file, name, echo);
  EnsureRecipeMacros();
  for (RecipeLine* line = GroupRecipeSlots[1]; line != nullptr; line = line->next) {
    CheckSignals();
    CurrentTarget = target;
    SetUseShell(true);
    char* cmd = ExpandText(line->text ? line->text : "");
    WriteGroupLine(cmd, true, file, name, echo, false);
    FreeStr(cmd);
  }
  if (!(target->attrs & ATTR_FAILED_CONTINUING)) {
    if (attrs & ATTR_EPILOG) WriteGroupRecipe(GroupRecipeSlots[2], file, name, echo);
    if (echo) EchoText("]\n");
    if (file != nullptr) CloseGroupFile(target, file);
  }
  return file_name;
}

}  // namespace

int RunRecipe(TargetCell* target) {
  uint32_t attrs = GlobalAttributes | target->attrs;
  bool echo = (TraceOnly || !(attrs & ATTR_SILENT)) && !CollectingCommands;
  bool group = target->state & STATE_GROUP_RECIPE;
  RecipeLine* saved_slot = GroupRecipeSlots[1];
  GroupRecipeSlots[1] = target->recipe;

  int result = 0;
  if (group) {
    char* file_name = WriteGroupFile(target, attrs, echo);
    if (!(target->attrs & ATTR_FAILED_CONTINUING))
      result = RunCommand(file_name, true, !TraceOnly, target, attrs & ATTR_IGNORE, true, true);
    FreeStr(file_name);
  } else {
    EnsureRecipeMacros();
    for (RecipeLine* line = GroupRecipeSlots[1]; line != nullptr; line = line->next) {
      CheckSignals();
      bool last = line->next == nullptr;
      CurrentTarget = target;
      // After a failure under -k the remaining lines are neither shown nor
      // run; the last one still completes the target.
      if (target->attrs & ATTR_FAILED_CONTINUING) {
        if (last) result = RunCommand(nullptr, false, true, target, false, false, true);
        continue;
      }
      LineToRun l = PrepareLine(line, attrs);
      if (l.echo || l.execute) EchoCommand(l.cmd, l.echo, false);
      result = RunCommand(l.cmd, false, l.execute, target, l.ignore, l.shell, last);
      FreeStr(l.cmd);
    }
  }
  GroupRecipeSlots[1] = saved_slot;
  target->attrs &= ~ATTR_FAILED_CONTINUING;
  return result;
}

bool AdvanceRecipe(Job* job) {
  TargetCell* target = job->target;
  uint32_t attrs = GlobalAttributes | target->attrs;
  bool group = target->state & STATE_GROUP_RECIPE;
  RecipeLine* saved_slot = GroupRecipeSlots[1];
  GroupRecipeSlots[1] = target->recipe;
  if (!group) EnsureRecipeMacros();
  std::string* saved_sink = EchoSink;
  EchoSink = &job->echo;

  bool started = false;
  if (group) {
    if (!job->group_done) {
      job->group_done = true;
      char* file_name = WriteGroupFile(target, attrs, !(attrs & ATTR_SILENT));
      if (!(target->attrs & ATTR_FAILED_CONTINUING) && file_name != nullptr) {
        char** argv = BuildArgv(true, true, file_name);
        if (argv[0] != nullptr)
          started = StartJobCommand(job, argv, Pwd, attrs & ATTR_IGNORE);
      }
      CurrentTarget = nullptr;
      FreeStr(file_name);
    }
    job->next_line = nullptr;
  } else {
    while (!started && job->next_line != nullptr && !job->failed) {
      CheckSignals();
      RecipeLine* line = job->next_line;
      job->next_line = line->next;
      // After a failure under -k the remaining lines are neither shown nor run.
      if (target->attrs & ATTR_FAILED_CONTINUING) {
        job->next_line = nullptr;
        break;
      }
      CurrentTarget = target;
      LineToRun l = PrepareLine(line, attrs);
      if (l.echo || l.execute) EchoCommand(l.cmd, l.echo, false);
      if (l.execute) {
        char** argv = BuildArgv(false, l.shell, l.cmd);
        if (argv[0] != nullptr) started = StartJobCommand(job, argv, Pwd, l.ignore);
      }
      CurrentTarget = nullptr;
      FreeStr(l.cmd);
    }
  }
  EchoSink = saved_sink;
  if (!started && !job->echo.empty()) {
    // Lines shown without a command to run: their text goes out now.
    std::fputs(job->echo.c_str(), stdout);
    std::fflush(stdout);
    job->echo.clear();
  }
  GroupRecipeSlots[1] = saved_slot;
  if (!started && job->next_line == nullptr) target->attrs &= ~ATTR_FAILED_CONTINUING;
  return started;
}

void EchoText(const char* text) {
  if (EchoSink != nullptr) {
    *EchoSink += text;
    return;
  }
  ProgressSuspend();
  std::fputs(text, stdout);
  std::fflush(stdout);
  ProgressResume();
}

void EchoCommand(char* text, bool echo, bool escapes) {
  if (echo) {
    EchoText(text);
    EchoText("\n");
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
