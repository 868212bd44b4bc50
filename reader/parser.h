// The parser: reads one input to its end, statement by statement, and
// collects the recipe lines of the rule read last.
#pragma once

#include <cstdint>
#include <cstdio>

/// 0 while statements are expected, 1 while recipe lines are collected.
extern int16_t ParserState;
/// 1 between the lines that open and close a group recipe.
extern int16_t GroupOpen;

/// Parses a file to its end (popping it from the include stack there), or
/// InMemoryLines when file is null. Parses nest: .INCLUDE runs one from
/// inside the includer's statement.
void ParseInput(FILE* file);
/// True when line opens a group recipe; adds its prefix flags to the pending
/// rule's attributes.
bool IsGroupStart(const char* line);
/// Parses an in-memory array of lines (ending with null) in place of the
/// current one.
void ParseLines(const char* const* lines);
/// Parses the process environment as macro lines (values kept literally).
void ImportEnvironment();

/// Puts the parser back in its first state, outside any group recipe.
void ResetParser();
