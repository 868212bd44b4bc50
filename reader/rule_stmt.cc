#include "reader/rule_stmt.h"

#include <cstring>

#include "core/targets.h"
#include "driver/config.h"

PendingRule Pending;

// Rule statements are not read yet: a line holding ":" is taken as a rule
// and passed over, so that the built-in rules text reads.
int TryRuleStatement(int16_t*) { return std::strchr(LineBuffer, ':') != nullptr; }
void FinishRule(uint16_t) {}
void AddPendingRecipeLine(const char* text, bool keep_blanks, bool no_prefixes) {
  RecipeLine* line = AddRecipeLine(text, Pending.last_line, keep_blanks, no_prefixes);
  if (Pending.first_line == nullptr) Pending.first_line = line;
  Pending.last_line = line;
}
