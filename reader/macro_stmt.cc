#include "reader/macro_stmt.h"

#include <cstring>

#include "core/diag.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/symbols.h"
#include "core/targets.h"
#include "core/tokenizer.h"
#include "expand/expand.h"

char* LastMacroName = nullptr;

namespace {

constexpr const char* kMacroBreaks = "=+:*!?";

// name op= value with the append operators: the old value, a blank and the
// new one (no blank when either is empty).
void AppendMacro(const char* name, char* value, uint16_t flags) {
  SymbolEntry* e = GetSymbol(name, MacroTable, false);
  if (e == nullptr || e->value == nullptr) {
    DefineMacro(name, value, flags);
    return;
  }
  char* text = ConcatBlank(DupStr(e->value), DupStr(value), true);
  DefineMacro(name, text, flags);
  FreeStr(text);
}

void DefineExpanded(const char* name, const char* value, uint16_t flags) {
  char* expanded = ExpandText(value);
  DefineMacro(name, expanded, flags | MACRO_FINAL);
  FreeStr(expanded);
}

// name ?= text: the text is kept on the target (for a target with '::' rules,
// on the cell of its last rule) and applied when that target is made.
void AddConditionalDefinition(const char* name, const char* text) {
  char* target_name = DupStr(name);
  TargetCell* cell = MakeTargetCell(target_name);
  FreeStr(target_name);
  if (cell->state & STATE_MULTI_RULE) {
    PrereqLink* last = cell->prereqs;
    while (last != nullptr && last->next != nullptr) last = last->next;
    if (last != nullptr) cell = last->cell;
  }
  StringItem* item = new StringItem;
  item->text = DupStr(text);
  item->next = cell->cond_macros;
  cell->cond_macros = item;
}

}  // namespace

int ClassifyAssignOp(const char* token) {
  if (token == nullptr) return 0;
  int force = 0;
  if (*token == '!') {
    force = ASSIGN_FORCE;
    ++token;
  }
  if (std::strcmp(token, "?=") == 0) return force | ASSIGN_TARGET_COND | ASSIGN_PLAIN;
  int code = ASSIGN_PLAIN;
  if (*token == '*') {
    code |= ASSIGN_IF_ABSENT;
    ++token;
  } else if (*token == '+') {
    code |= ASSIGN_APPEND;
    ++token;
  }
  if (*token == ':') {
    code |= ASSIGN_EXPAND;
    ++token;
  }
  if (token[0] == '=' && token[1] == 0) return force | code;
  return 0;
}

int TryMacroStatement(char* line, uint16_t flags) {
  // Every assignment operator ends in "=": a line without one (most lines
  // of a large makefile are rules) is no macro statement.
  if (std::strchr(line, '=') == nullptr) return 0;
  TokenCursor cursor;
  StartTokens(&cursor, line);
  char* first = NextToken(&cursor, kMacroBreaks, 0);
  if (ClassifyAssignOp(first) != 0) {
    RestoreTokens(&cursor);
    ReportError("No macro name");
    return 1;
  }
  // The next token leaves the first one's text in place but no longer ends
  // it: its length is taken now, and it is copied only for a macro statement.
  size_t first_length = std::strlen(first);
  int op = ClassifyAssignOp(NextToken(&cursor, kMacroBreaks, 2));
  // .SETDIR=dir is the attribute of a rule, not a macro.
  if (op == 0 || (first_length == 7 && std::strncmp(first, ".SETDIR", 7) == 0)) {
    RestoreTokens(&cursor);
    return 0;
  }
  char* name = SubStr(first, first + first_length);
  // The value runs to the end of the line; taking it leaves the line whole.
  // An environment string keeps its value exactly, leading blanks included.
  // It is copied before anything is expanded: an expansion may assign
  // MAXLINELENGTH, which replaces the line buffer the line may live in.
  if (EnvImporting) RestoreTokens(&cursor);
  char* value = DupStr(EnvImporting ? cursor.position : NextToken(&cursor, nullptr, 0));
  char* expanded_name = ExpandText(name);
  FreeStr(name);
  name = expanded_name;

  if (op & ASSIGN_FORCE) {
    op &= ~ASSIGN_FORCE;
    flags |= MACRO_FORCE | MACRO_QUIET;
  }
  if (op & ASSIGN_TARGET_COND) {
    if (flags & MACRO_PUSH)
      ReportError("Nested conditional definition [%s ?= %s] ignored", name, value);
    else
      AddConditionalDefinition(name, value);
    FreeStr(name);
    FreeStr(value);
    return 1;
  }
  bool absent = (op & ASSIGN_IF_ABSENT) && GetSymbol(name, MacroTable, false) == nullptr;
  switch (op) {
    case ASSIGN_PLAIN:
      DefineMacro(name, value, flags);
      break;
    case ASSIGN_PLAIN | ASSIGN_EXPAND:
      DefineExpanded(name, value, flags);
      break;
    case ASSIGN_PLAIN | ASSIGN_APPEND:
      AppendMacro(name, value, flags);
      break;
    case ASSIGN_PLAIN | ASSIGN_APPEND | ASSIGN_EXPAND: {
      char* expanded = ExpandText(value);
      AppendMacro(name, expanded, flags);
      FreeStr(expanded);
      break;
    }
    case ASSIGN_PLAIN | ASSIGN_IF_ABSENT:
      if (absent) DefineMacro(name, value, flags);
      break;
    case ASSIGN_PLAIN | ASSIGN_IF_ABSENT | ASSIGN_EXPAND:
      if (absent) DefineExpanded(name, value, flags);
      break;
    default:
      break;
  }
  FreeStr(value);
  FreeStr(LastMacroName);
  LastMacroName = name;
  return 1;
}

void ResetMacroStatements() {
  FreeStr(LastMacroName);
  LastMacroName = nullptr;
}
