#include "reader/parser.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "core/config.h"
#include "core/diag.h"
#include "core/settings.h"
#include "core/symbols.h"
#include "core/targets.h"
#include "reader/conditional.h"
#include "reader/gnu_hints.h"
#include "reader/input.h"
#include "reader/line_reader.h"
#include "reader/macro_stmt.h"
#include "reader/rule_stmt.h"
#include "sys/os.h"

int16_t ParserState = 0;
int16_t GroupOpen = 0;

namespace {

constexpr const char* kWhite = " \t\r\n";

bool NoTabsSet() { return NoTabs != nullptr && *NoTabs != 0; }

// "include name" at the very start of a line stands for ".INCLUDE: name".
void RewriteInclude(char* line) {
  constexpr size_t kWord = sizeof "include" - 1;
  constexpr size_t kTarget = sizeof ".INCLUDE:" - 1;
  size_t length = std::strlen(line);
  if (length + (kTarget - kWord) + 1 > static_cast<size_t>(MaxLineLength)) {
    ReportFatal("Input line too long, increase MAXLINELENGTH");
    return;
  }
  std::memmove(line + kTarget, line + kWord, length - kWord + 1);
  std::memcpy(line, ".INCLUDE:", kTarget);
}

// A line in the recipe state. Returns true when the line is to be read again
// as a statement.
bool RecipeStateLine(char* line, bool* recipe_lines_seen) {
  const char* p = line + std::strspn(line, kWhite);
  if (IsGroupStart(line)) {
    if (*recipe_lines_seen && !GroupOpen)
      ReportFatal("Cannot mix single and group recipe lines");
    else
      GroupOpen = 1;
    *recipe_lines_seen = true;
    return false;
  }
  if (GroupOpen) {
    if (*p == ']') {
      ParserState = 0;
    } else {
      AddPendingRecipeLine(line, true, true);
      *recipe_lines_seen = true;
    }
  } else if (line[0] == '\t' || (line[0] == ' ' && NoTabsSet())) {
    AddPendingRecipeLine(line, false, false);
    *recipe_lines_seen = true;
  } else if (*p == ']') {
    ReportFatal("Found unmatched ']'");
  } else if ((line[0] != 0 && *p != 0) || (NoTabsSet() && line[0] == 0)) {
    // Without .NOTABS, empty and blank lines do not end a recipe.
    ParserState = 0;
  }
  if (ParserState == 1) return false;
  FinishRule(GroupOpen ? STATE_GROUP_RECIPE : 0);
  *recipe_lines_seen = false;
  if (GroupOpen) {
    // The "]" line is consumed, whatever follows the "]" on it.
    GroupOpen = 0;
    return false;
  }
  return true;
}

void StatementLine() {
  if (LineBuffer[0] == 0) return;
  if (std::strncmp(LineBuffer, "include", 7) == 0 &&
      (LineBuffer[7] == ' ' || LineBuffer[7] == '\t'))
    RewriteInclude(LineBuffer);
  if (TryMacroStatement(LineBuffer, 0)) return;
  if (TryRuleStatement(&ParserState)) return;
  if (LineBuffer[std::strspn(LineBuffer, kWhite)] != 0) {
    // A GNU make keyword gets a second line: how vorel writes it.
    if (const char* hint = GnuKeywordHint(LineBuffer); hint != nullptr)
      ReportFatal("Expecting macro or rule defn, found neither\n%s:  Hint -- %s", ProgramName,
                  hint);
    else
      ReportFatal("Expecting macro or rule defn, found neither");
  }
}

}  // namespace

bool IsGroupStart(const char* line) {
  if ((GlobalAttributes | Pending.attrs) & ATTR_IGNOREGROUP) return false;
  const char* p = line + std::strspn(line, "@-%+ \t");
  if (*p != '[') return false;
  // Whatever follows the "[" on the line is ignored.
  Pending.attrs |= RecipePrefixFlags(line);
  return true;
}

void ParseInput(FILE* file) {
  // A nested parse (an .INCLUDE file, an imported environment) runs inside a
  // statement of its includer, which goes on expecting statements afterwards
  // whatever state the nested input ended in.
  const int16_t outer_state = ParserState;
  const int16_t outer_group = GroupOpen;
  const int16_t outer_depth = IfDepth;
  ParserState = 0;
  GroupOpen = 0;
  bool recipe_lines_seen = false;
  for (;;) {
    // The buffer is looked up afresh for every line: a definition of
    // MAXLINELENGTH replaces it.
    const bool exiting = IgnoreRemainder != 0;
    if (ReadLogicalLine(LineBuffer, file)) {
      // .EXIT cut the input short, before the .END lines of the levels it
      // opened: those levels end with it.
      if (exiting) SkippingLines = static_cast<int16_t>(CloseConditionalsAbove(outer_depth));
      if (file != nullptr) PopInputFile();
      FinishRule(0);
      if (GroupOpen) ReportFatal("Incomplete rule recipe group detected");
      ParserState = outer_state;
      GroupOpen = outer_group;
      return;
    }
    if (ParserState == 1) {
      if (!RecipeStateLine(LineBuffer, &recipe_lines_seen)) continue;
    }
    if (ParserState == 0)
      StatementLine();
    else
      ReportFatal("Internal -- UNKNOWN Parser state %d", ParserState);
  }
}

namespace {

// Whether an environment string reads as NAME=value with a plain name. A
// name holding a blank, an operator character, a colon (the line would be a
// rule, and could even choose the default target), a macro reference or a
// byte the symbol table refuses is passed over; so is PWD, which names the
// run's own directory and is stale when inherited across a change of it.
bool IsImportable(const char* entry) {
  const char* eq = std::strchr(entry, '=');
  if (eq == nullptr) return true;  // the reader passes over it itself
  if (eq == entry) return false;
  for (const char* p = entry; p < eq; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c <= ' ' || c > '~' || std::strchr(":+*!?$(){}", c) != nullptr) return false;
  }
  std::string_view name(entry, static_cast<size_t>(eq - entry));
  return name != "PWD" && name != ".SETDIR";
}

}  // namespace

void ParseLines(const char* const* lines) {
  const char* const* saved = InMemoryLines;
  InMemoryLines = lines;
  ParseInput(nullptr);
  InMemoryLines = saved;
}

void ImportEnvironment() {
  uint32_t saved_attributes = GlobalAttributes;
  GlobalAttributes |= ATTR_SILENT;
  std::vector<const char*> lines;
  for (const char* const* e = EnvironmentArray(); *e != nullptr; ++e)
    if (IsImportable(*e)) lines.push_back(*e);
  lines.push_back(nullptr);
  EnvImporting = true;
  ParseLines(lines.data());
  EnvImporting = false;
  GlobalAttributes = saved_attributes;
}

void ResetParser() {
  ParserState = 0;
  GroupOpen = 0;
}
