#include "reader/rule_stmt.h"

#include "core/targets.h"

PendingRule Pending;

// Rule statements are not read yet: no line is taken as a rule.
int TryRuleStatement(int16_t*) { return 0; }
void FinishRule(uint16_t) {}
void AddPendingRecipeLine(const char* text, bool keep_blanks, bool no_prefixes) {
  RecipeLine* line = AddRecipeLine(text, Pending.last_line, keep_blanks, no_prefixes);
  if (Pending.first_line == nullptr) Pending.first_line = line;
  Pending.last_line = line;
}
