// The parser: reads one input to its end, statement by statement.
#pragma once

#include <cstdio>

/// Parses a file to its end (popping it from the include stack there), or
/// InMemoryLines when file is null.
void ParseInput(FILE* file);
