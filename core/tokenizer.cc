#include "core/tokenizer.h"

#include <cstring>

#include "core/diag.h"

namespace {

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool InBreaks(const char* breaks, char c) {
  if (c == 0 || breaks == nullptr) return false;
  // The sets are a few characters long: a loop beats a library call per
  // character of the line.
  for (const char* b = breaks; *b != 0; ++b)
    if (*b == c) return true;
  return false;
}

// From p, skips break characters other than breaks[0]; true when breaks[0]
// follows, with *end just past it.
bool RunEndsWithFirst(const char* breaks, char* p, char** end) {
  while (InBreaks(breaks, *p) && *p != breaks[0]) ++p;
  if (breaks[0] != 0 && *p == breaks[0]) {
    *end = p + 1;
    return true;
  }
  return false;
}

char* EndToken(TokenCursor* cursor, char* start, char* end) {
  cursor->position = end;
  cursor->saved = *end;
  *end = 0;
  return start;
}

}  // namespace

void StartTokens(TokenCursor* cursor, char* text) {
  cursor->position = text;
  cursor->saved = text ? text[0] : 0;
  cursor->open_quote = 1;
}

void RestoreTokens(TokenCursor* cursor) {
  if (cursor->position != nullptr) *cursor->position = cursor->saved;
}

char* NextToken(TokenCursor* cursor, const char* breaks, int anchor) {
  char* p = cursor->position;
  *p = cursor->saved;
  cursor->saved = *p;
  while (IsWhite(*p)) ++p;

  for (;;) {
    if (*p == 0) return p;  // used up; the cursor stays where it was
    if (*p != '"' || (breaks == nullptr && cursor->open_quote != 0)) break;
    if (cursor->open_quote) {
      char* close = std::strchr(p + 1, '"');
      // A doubled quote inside the text does not close it.
      while (close != nullptr && close[1] == '"') close = std::strchr(close + 2, '"');
      if (close == nullptr) {
        ReportFatal("Unmatched quote in token");
        return p + std::strlen(p);
      }
      cursor->open_quote = 0;
      if (close != p + 1) return EndToken(cursor, p + 1, close);
      p = close;  // an empty quoted string: go on at its closing quote
    } else {
      ++p;
      while (IsWhite(*p)) ++p;
      cursor->open_quote = 1;
    }
  }

  if (breaks != nullptr && breaks[0] != 0) {
    char* end;
    if (anchor == 2) {
      if (RunEndsWithFirst(breaks, p, &end)) return EndToken(cursor, p, end);
    } else if (InBreaks(breaks, *p) && (anchor == 0 || *p == breaks[0])) {
      end = p;
      while (InBreaks(breaks, *end)) ++end;
      return EndToken(cursor, p, end);
    }
  }

  char* end = p;
  if (breaks == nullptr) {
    end += std::strlen(end);
  } else {
    for (; *end != 0 && !IsWhite(*end); ++end) {
      if (!InBreaks(breaks, *end)) continue;
      if (anchor == 0) break;
      if (anchor == 1 && *end == breaks[0]) break;
      char* run_end;
      if (anchor == 2 && RunEndsWithFirst(breaks, end, &run_end)) break;
    }
  }
  return EndToken(cursor, p, end);
}
