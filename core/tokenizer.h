// The tokenizer that statement parsers use to take a logical line apart.
// It works in place: each token is ended by a NUL written into the text, and
// the overwritten character is put back by the next call.
#pragma once

#include <cstdint>

struct TokenCursor {
  char* position = nullptr;  // where the next token search starts
  char saved = 0;            // the character the last call overwrote at position
  int16_t open_quote = 1;    // 1: a double quote met next opens a quoted token
};

/// Starts a pass over text.
void StartTokens(TokenCursor* cursor, char* text);
/// Returns the next token (inside the text; an empty string when the text
/// is used up) and advances the cursor. breaks: break characters, or null
/// for a token that runs to the end of the text; anchor 0, 1 or 2.
char* NextToken(TokenCursor* cursor, const char* breaks, int anchor);
/// Puts back the character the last call overwrote, leaving the text whole.
void RestoreTokens(TokenCursor* cursor);
