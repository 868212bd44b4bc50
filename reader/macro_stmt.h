// Macro definition statements: name, assignment operator, value.
#pragma once

#include <cstdint>

// Assignment operator codes, from ClassifyAssignOp.
inline constexpr int ASSIGN_PLAIN = 1;         // "=" (every operator has this bit)
inline constexpr int ASSIGN_EXPAND = 2;        // ":": expand the value first
inline constexpr int ASSIGN_APPEND = 4;        // "+": append to the current value
inline constexpr int ASSIGN_IF_ABSENT = 8;     // "*": only when the macro does not exist
inline constexpr int ASSIGN_TARGET_COND = 16;  // "?=": conditional definition for a target
inline constexpr int ASSIGN_FORCE = 32;        // leading "!": override a precious macro

/// The name of the macro defined last by a statement (owned here), or null.
extern char* LastMacroName;

/// Code of an assignment operator token (ASSIGN_FORCE added for a leading
/// "!"), or 0 when the token is not an operator.
int ClassifyAssignOp(const char* token);
/// 1 when line was a macro statement (also when rejected with an error),
/// 0 when it is not one. The line is writable; it is left as it was.
int TryMacroStatement(char* line, uint16_t flags);
/// Forgets the last defined name (for a second run in one process).
void ResetMacroStatements();
