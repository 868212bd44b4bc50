// Macro definition statements: name, assignment operator, value.
#pragma once

#include <cstdint>

/// The name of the macro defined last by a statement (owned here), or null.
extern char* LastMacroName;

/// Code of an assignment operator token (bit 32 for a leading "!"), or 0.
int ClassifyAssignOp(const char* token);
/// 1 when line was a macro statement (also when rejected with an error),
/// 0 when it is not one; on 0 the line is left as it was.
int TryMacroStatement(char* line, uint16_t flags);
