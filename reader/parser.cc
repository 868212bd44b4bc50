#include "reader/parser.h"

#include "driver/config.h"
#include "core/strings.h"
#include "reader/macro_stmt.h"

// Until the line reader lands, only in-memory lines are read, each one tried
// as a macro statement.
void ParseInput(FILE*) {
  for (const char* const* line = InMemoryLines; line && *line; ++line) {
    char* copy = DupStr(*line);
    (void)TryMacroStatement(copy, 0);
    FreeStr(copy);
  }
}
