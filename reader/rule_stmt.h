// Rule statements: targets, attributes, an operator, prerequisites, and the
// recipe collected for them.
#pragma once

#include <cstdint>

struct TargetCell;
struct PrereqLink;
struct RecipeLine;

/// The rule read last, while its recipe lines are collected.
struct PendingRule {
  TargetCell* targets = nullptr;    // linked through next_in_rule
  RecipeLine* first_line = nullptr;
  RecipeLine* last_line = nullptr;
  TargetCell* instances = nullptr;  // %-rule instances, newest first
  PrereqLink* indirect = nullptr;   // indirect prerequisites of %-rules
  int op = 0;                       // rule operator bits
  uint32_t attrs = 0;               // the rule's attributes
  char* setdir = nullptr;           // the ".SETDIR=" word, owned
  bool special = false;             // a special-target rule
  bool active = false;              // a rule is pending
};

extern PendingRule Pending;

/// 1 when the line in LineBuffer was a rule (the parser state is then set,
/// normally to 1); 0 when it is not one (the line is left as it was).
int TryRuleStatement(int16_t* parser_state);
/// Attaches the pending recipe and clears the pending rule; group_flag is 0
/// or STATE_GROUP_RECIPE.
void FinishRule(uint16_t group_flag);
/// Adds a recipe line to the pending rule (after its last line).
void AddPendingRecipeLine(const char* text, bool keep_blanks, bool no_prefixes);
