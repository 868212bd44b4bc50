// Rule statements: targets, attributes, an operator, prerequisites, and the
// recipe collected for them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct TargetCell;
struct PrereqLink;
struct RecipeLine;

// Rule operator bits (ClassifyRuleOp).
inline constexpr int RULE_OP_COLON = 0x01;    // every operator: a rule
inline constexpr int RULE_OP_DOUBLE = 0x02;   // "::": a separate rule set
inline constexpr int RULE_OP_EACH = 0x04;     // "!": recipe once per newer prerequisite
inline constexpr int RULE_OP_FRONT = 0x08;    // "^": new prerequisites go in front
inline constexpr int RULE_OP_REPLACE = 0x10;  // "-": old prerequisites are dropped
inline constexpr int RULE_OP_SPLIT = 0x20;    // "|": one %-rule per prerequisite

/// A list of cells in rule order; the cells belong to the TargetTable.
using CellList = std::vector<TargetCell*>;

/// The rule read last, while its recipe lines are collected.
struct PendingRule {
  TargetCell* targets = nullptr;  // linked through next_in_rule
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
/// The RULE_OP_* bits of a rule operator token, or 0 when it is not one.
int ClassifyRuleOp(const char* token);
/// The attribute bit of an attribute keyword (".SETDIR=" is a prefix), or 0.
uint32_t AttributeOf(const char* word);
/// Applies a rule to its targets and makes it the pending rule; returns the
/// new parser state (1). targets may be changed (rule cells, .UPDATEALL).
/// setdir is the ".SETDIR=" word or null; it is not kept.
int ApplyRule(int op, uint32_t attrs, const char* setdir, CellList& targets,
              std::span<TargetCell* const> prereqs);
/// Attaches the pending recipe and clears the pending rule; group_flag is 0
/// or STATE_GROUP_RECIPE.
void FinishRule(uint16_t group_flag);
/// Adds attributes to a cell and records the directory of a ".SETDIR=" word.
void ApplyAttributes(uint32_t attrs, const char* setdir, TargetCell* cell);
/// Sets the attributes that can be global through their macros.
void SetGlobalAttributes(uint32_t attrs);
/// Makes the cell of one "::" rule of target (turning target into the
/// container of its rule cells) and returns it; the cell is never freed.
TargetCell* NewRuleCell(TargetCell* target);
/// Makes cell a default goal when no goal is known yet; 1 when it did, or
/// when cell is .TARGETS.
int OfferGoal(TargetCell* cell);
/// Adds a recipe line to the pending rule (after its last line).
void AddPendingRecipeLine(const char* text, bool keep_blanks, bool no_prefixes);
/// Forgets the pending rule without finishing it (a fresh run in tests).
void ResetPendingRule();
