/*
 * Hands lists of lines to ParseInput through InMemoryLines and renders the resulting target cells
 * as text a test can compare. Cells stay in the global tables from one call to the next, so a test
 * can build on earlier lines until ResetRulesForTest is called.
 */
#include "reader/rule_fixture_test.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/config.h"
#include "core/symbols.h"
#include "core/targets.h"
#include "core/test_support.h"
#include "reader/parser.h"
#include "reader/reader_test_util.h"
#include "reader/rule_stmt.h"

void ResetRulesForTest() { reader_test::ResetReader(); }

void ReadRules(std::initializer_list<const char*> lines) {
  // In-memory lines go to the parser as they are, with no comment or
  // continuation handling: each is one logical line.
  std::vector<const char*> array(lines);
  array.push_back(nullptr);
  const char* const* saved = InMemoryLines;
  InMemoryLines = array.data();
  ParseInput(nullptr);
  InMemoryLines = saved;
}

void ReadRules(const std::vector<std::string>& lines) {
  std::vector<const char*> array;
  array.reserve(lines.size() + 1);
  // Only pointers are stored: the strings in lines must stay unchanged until the parse returns.
  for (const std::string& l : lines) array.push_back(l.c_str());
  array.push_back(nullptr);
  const char* const* saved = InMemoryLines;
  InMemoryLines = array.data();
  ParseInput(nullptr);
  InMemoryLines = saved;
}

std::string StderrOf(std::initializer_list<const char*> lines) {
  testing::internal::CaptureStderr();
  const char* const* saved = InMemoryLines;
  try {
    ReadRules(lines);
  } catch (const ExitCalled&) {
    // ExitCalled skips the restore at the end of ReadRules, whose local array is gone by now, so
    // InMemoryLines would be left dangling.
    InMemoryLines = saved;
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
    // Comparing with the head, not testing out for emptiness, keeps an empty first line visible:
    // "" and "x" give "|x".
    if (l != cell->recipe) out += '|';
    out += l->text;
  }
  return out;
}
