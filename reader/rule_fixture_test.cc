#include "reader/rule_fixture_test.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/symbols.h"
#include "core/targets.h"
#include "core/test_support.h"
#include "driver/config.h"
#include "reader/rule_stmt.h"

void ResetRulesForTest() {
  ResetForTest();
  ResetPendingRule();
  LibraryMemberMode = false;
}

void ReadRules(std::initializer_list<const char*> lines) {
  int16_t state = 0;
  for (const char* line : lines) {
    if (state == 1 && line[0] == '\t') {
      AddPendingRecipeLine(line, false, false);
      continue;
    }
    if (state == 1) FinishRule(0);
    state = 0;
    ASSERT_LT(std::strlen(line), static_cast<size_t>(MaxLineLength)) << line;
    std::strcpy(LineBuffer, line);
    ASSERT_EQ(TryRuleStatement(&state), 1) << line;
  }
  FinishRule(0);
}

std::string StderrOf(std::initializer_list<const char*> lines) {
  testing::internal::CaptureStderr();
  try {
    ReadRules(lines);
  } catch (const ExitCalled&) {
  }
  return testing::internal::GetCapturedStderr();
}

TargetCell* Existing(const char* name) {
  SymbolEntry* e = GetSymbol(name, TargetTable, false);
  return e != nullptr ? e->cell : nullptr;
}

std::string PrereqNames(const TargetCell* cell) {
  std::string out;
  for (const PrereqLink* l = cell->prereqs; l != nullptr; l = l->next) {
    if (!out.empty()) out += ' ';
    out += l->cell->entry->name;
  }
  return out;
}

std::string RecipeText(const TargetCell* cell) {
  std::string out;
  for (const RecipeLine* l = cell->recipe; l != nullptr; l = l->next) {
    if (l != cell->recipe) out += '|';
    out += l->text;
  }
  return out;
}
