// Conditional directives: .IF, .ELIF, .ELSE, .END.
#pragma once

#include <cstdint>

struct TokenCursor;

/// The number of open .IF levels; global to the run, not to a file.
extern int16_t IfDepth;

/// The most levels that can be open at once.
inline constexpr int kMaxIfDepth = 19;

/// Applies a directive line of kind (DIRECTIVE_*); cursor stands after the
/// directive word. Returns the skip state of the level current afterwards:
/// 1 when the following lines are dropped, 0 when they are kept.
int EvalConditional(int kind, TokenCursor* cursor);
/// 1 or 0 for the expression that forms the rest of the line at cursor.
int EvalCondition(TokenCursor* cursor);
/// Closes the levels above depth (the ones an input opened before .EXIT cut
/// it short) and returns the skip state of the level then current.
int CloseConditionalsAbove(int depth);
/// Closes every level (for a second run in one process).
void ResetConditionals();
