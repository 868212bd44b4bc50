// Meta-rule statements: %-rules and old-style suffix rules, turned into the
// %-rule instances that inference works from.
#pragma once

#include <cstdint>
#include <span>

struct TargetCell;

/// Finds or makes the %-rule instance of target for these prerequisites and
/// records it in the pending rule. Quoted prerequisites ('x') become the
/// pending rule's indirect prerequisites instead.
void AddPercentRule(int op, TargetCell* target, std::span<TargetCell* const> prereqs);
/// Null when name is no old-style suffix name; else points into name at the
/// "." of its second suffix, or at name itself for a one-suffix name (only
/// when AUGMAKE has a value).
const char* SuffixRuleSplit(const char* name);
/// Turns the suffix rule of cell (a name such as .c.o; split from
/// SuffixRuleSplit) into the %-rule it stands for. The rule's attributes and
/// directory are not used here: FinishRule gives them to the instance.
void AddSuffixRule(int op, const char* split, TargetCell* cell, uint32_t attrs, const char* setdir);
/// The %-pattern of a suffix ("%.c"; "s.%.c" for ".c~" under AUGMAKE), as a
/// new string owned by the caller.
char* SuffixPattern(const char* suffix);
