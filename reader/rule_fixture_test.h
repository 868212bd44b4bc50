// Helpers for the unit tests of rule, special-target and meta-rule
// statements: feed lines to the rule statement and look at the cells.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

struct TargetCell;

/// Fresh tables and settings, no pending rule.
void ResetRulesForTest();
/// Parses lines as in-memory makefile lines (each one logical line).
void ReadRules(std::initializer_list<const char*> lines);
/// ReadRules for lines built at run time.
void ReadRules(const std::vector<std::string>& lines);
/// ReadRules, returning what it printed on stderr; a run that stops is
/// caught, and its message is part of the text.
std::string StderrOf(std::initializer_list<const char*> lines);
/// The cell of an existing name, or null.
TargetCell* Existing(const char* name);
/// The names of the cells of a prerequisite list, blank-separated.
std::string PrereqNames(const TargetCell* cell);
/// The recipe lines of a cell joined with "|".
std::string RecipeText(const TargetCell* cell);
