#include "expand/modifiers.h"

#include <cstring>

#include "core/diag.h"
#include "core/strings.h"
#include "core/symbols.h"
#include "core/targets.h"
#include "core/tokenizer.h"
#include "expand/expand.h"
#include "expand/text_buffer.h"
#include "infer/paths.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// From p, the first of stop, closer or the end of the text. Macro references
// met on the way are stepped over whole, so that $(X:$(A)=$(B)) and
// $(X:s/$(A)/b/) find the right equals sign and delimiters.
const char* SkipTo(const char* p, char stop, char closer) {
  while (*p != 0 && *p != stop && *p != closer) {
    if (*p == '$' && p[1] == '$') {
      p += 2;
    } else if (*p == '$' && (p[1] == '(' || p[1] == '{')) {
      p = FindCloser(p + 1, 0);
    } else {
      ++p;
    }
  }
  return p;
}

uint16_t LetterBit(char c) {
  switch (c) {
    case 'E':
    case 'e':
      return MODIFIER_SUFFIX;
    case 'D':
    case 'd':
      return MODIFIER_DIRECTORY;
    case 'B':
    case 'b':
      return MODIFIER_BASE;
    case 'F':
    case 'f':
      return MODIFIER_FILE;
    case 'L':
    case 'l':
      return MODIFIER_LOWER;
    case 'U':
    case 'u':
      return MODIFIER_UPPER;
    case 'I':
    case 'i':
      return MODIFIER_INFER;
    default:
      return 0;
  }
}

// old=new: the whole modifier text is a suffix substitution.
char* Substitution(char* value, const char* text, const char* equals, char closer,
                   const char** end) {
  char* old_text = ExpandSpan(text, equals);
  bool found;
  const char* close = FindCloser(equals + 1, closer, &found);
  char* new_text;
  if (found) {
    new_text = ExpandSpan(equals + 1, close);
    *end = close + 1;
  } else {
    ReportWarning("Incomplete macro expression [%s]", equals + 1);
    new_text = SubStr(const_cast<char*>(equals + 1),
                      const_cast<char*>(equals[1] != 0 ? equals + 2 : equals + 1));
    *end = close;
  }
  value = SubstituteText(value, old_text, new_text, true, true);
  FreeStr(old_text);
  FreeStr(new_text);
  return value;
}

// The edit modifier s<d>old<d>new<d> at p (the s). Returns where the scan
// goes on.
const char* EditModifier(char** value, const char* p, char closer) {
  char delimiter = p[1];
  if (delimiter == 0 || delimiter == closer) {
    ReportWarning("Syntax error in edit pattern, ignored");
    return p + 1;
  }
  const char* old_end = SkipTo(p + 2, delimiter, closer);
  if (*old_end != delimiter) {
    ReportWarning("Syntax error in edit pattern, ignored");
    return old_end;
  }
  const char* new_end = SkipTo(old_end + 1, delimiter, closer);
  char* old_text = ExpandSpan(p + 2, old_end);
  char* new_text = ExpandSpan(old_end + 1, new_end);
  *value = SubstituteText(*value, old_text, new_text, true, false);
  FreeStr(old_text);
  FreeStr(new_text);
  return SkipTo(*new_end == delimiter ? new_end + 1 : new_end, ':', closer);
}

// The word modifiers t, ^ and + at p (the letter). Returns where the scan
// goes on, or null after the fatal unterminated separator.
const char* WordModifier(char** value, const char* p, char closer) {
  char letter = *p;
  const char* arg_start = p + 1;
  const char* next;
  char* argument;
  if (*arg_start == '$') {
    const char* e = arg_start + 1;
    bool closed = false;
    if (*e == '(' || *e == '{') {
      e = FindCloser(e, 0, &closed);
    } else if (*e != 0) {
      ++e;
      closed = true;
    }
    if (!closed) {
      ReportWarning("Incomplete macro expression [%s]", arg_start);
      return e;
    }
    argument = ExpandSpan(arg_start, e);
    next = e;
  } else if (*arg_start == '"') {
    const char* q = arg_start + 1;
    while (*q != 0 && *q != '"') q += (*q == '\\' && (q[1] == '\\' || q[1] == '"')) ? 2 : 1;
    if (*q == 0) {
      ReportFatal("Unterminated separator string");
      return nullptr;
    }
    argument = SubStr(const_cast<char*>(arg_start + 1), const_cast<char*>(q));
    next = q + 1;
  } else {
    ReportWarning("Separator must be a quoted string or macro expression");
    return SkipTo(arg_start, ':', closer);
  }
  *value = DecorateWords(*value, argument, letter, true);
  FreeStr(argument);
  return SkipTo(next, ':', closer);
}

// Appends the kept parts of the word [w, w+n), which is cut off in place
// for the moment of the split.
void FilePartsOfWord(TextBuffer& out, char* w, size_t n, uint16_t bits) {
  char saved = w[n];
  w[n] = 0;
  size_t base = static_cast<size_t>(BaseName(w) - w);
  w[n] = saved;
  size_t dot = n;
  for (size_t i = n; i > base; --i) {
    if (w[i - 1] == '.') {
      dot = i - 1;
      break;
    }
  }
  if (bits & MODIFIER_DIRECTORY) out.Append(w, base);
  if (bits & MODIFIER_BASE) out.Append(w + base, dot - base);
  if (bits & MODIFIER_SUFFIX) out.Append(w + dot, n - dot);
}

char* EmptyText() { return NewStr(0); }

}  // namespace

char* ApplyModifiers(char* value, const char* text, char closer, const char** end) {
  const char* equals = SkipTo(text, '=', closer);
  if (*equals == '=') return Substitution(value, text, equals, closer, end);

  uint16_t pending = 0;
  const char* p = text;
  for (;;) {
    char c = *p;
    if (c == 0) {
      *end = p;
      break;
    }
    if (c == closer) {
      *end = p + 1;
      break;
    }
    if (uint16_t bit = LetterBit(c); bit != 0) {
      pending |= bit;
      ++p;
    } else if (c == ':') {
      if (pending != 0) value = ApplyFileParts(pending, value);
      pending = 0;
      ++p;
    } else if (c == 's' || c == 'S') {
      if (pending != 0) {
        // The pending letters are dropped, and the edit pattern with them.
        ReportWarning("Edit modifier must appear alone, ignored");
        pending = 0;
        p = SkipTo(p + 1, ':', closer);
      } else {
        p = EditModifier(&value, p, closer);
      }
    } else if (c == 't' || c == 'T' || c == '^' || c == '+') {
      if (pending != 0) {
        // Only the letter is skipped: its argument is read as modifiers.
        ReportWarning("Tokenize modifier must appear alone, ignored");
        pending = 0;
        ++p;
      } else {
        p = WordModifier(&value, p, closer);
        if (p == nullptr) {
          *end = text + std::strlen(text);
          return value != nullptr ? value : EmptyText();
        }
      }
    } else {
      ReportWarning("Illegal modifier in macro, ignored");
      ++p;
    }
  }
  if (pending != 0) value = ApplyFileParts(pending, value);
  return value != nullptr ? value : EmptyText();
}

char* ApplyFileParts(uint16_t bits, char* value) {
  if (value == nullptr) value = EmptyText();
  if (bits & MODIFIER_INFER) {
    TextBuffer out;
    TokenCursor cursor;
    StartTokens(&cursor, value);
    for (;;) {
      char* word = NextToken(&cursor, "", 0);
      if (*word == 0) break;
      SymbolEntry* e = GetSymbol(word, TargetTable, false);
      const char* file = e != nullptr && e->cell != nullptr ? e->cell->file_name : nullptr;
      if (!out.empty()) out.Push(' ');
      out.Append(file != nullptr ? file : word);
    }
    FreeStr(value);
    value = out.Take();
  }
  if (bits & (MODIFIER_LOWER | MODIFIER_UPPER)) {
    bool lower = (bits & MODIFIER_LOWER) != 0;
    for (char* q = value; *q != 0; ++q) {
      if (lower && *q >= 'A' && *q <= 'Z') *q = static_cast<char>(*q - 'A' + 'a');
      if (!lower && *q >= 'a' && *q <= 'z') *q = static_cast<char>(*q - 'a' + 'A');
    }
  }
  bits &= MODIFIER_SUFFIX | MODIFIER_DIRECTORY | MODIFIER_BASE;
  if (bits == 0 || bits == (MODIFIER_SUFFIX | MODIFIER_DIRECTORY | MODIFIER_BASE)) return value;

  // Each word is cut down to its kept parts, then the blanks are squeezed:
  // a run between words becomes one blank, a run at the end goes, and a run
  // at the very start stays as one blank.
  TextBuffer cut;
  char* p = value;
  while (*p != 0) {
    size_t blanks = std::strspn(p, " \t\n");
    cut.Append(p, blanks);
    p += blanks;
    size_t n = std::strcspn(p, " \t\n");
    FilePartsOfWord(cut, p, n, bits);
    p += n;
  }
  FreeStr(value);
  TextBuffer out;
  const char* q = cut.c_str();
  bool pending_blank = false;
  while (*q != 0) {
    if (IsBlank(*q)) {
      pending_blank = true;
      ++q;
      continue;
    }
    if (pending_blank) out.Push(' ');
    pending_blank = false;
    size_t n = std::strcspn(q, " \t\n");
    out.Append(q, n);
    q += n;
  }
  return out.Take();
}

char* DecorateWords(char* value, const char* text, char letter, bool decode) {
  char* argument = DupStr(text != nullptr ? text : "");
  if (decode) DecodeEscapes(argument);
  if (value == nullptr) value = EmptyText();
  if (letter == 'T') letter = 't';
  TextBuffer out;
  TokenCursor cursor;
  StartTokens(&cursor, value);
  bool first = true;
  for (;;) {
    char* word = NextToken(&cursor, "", 0);
    if (*word == 0) break;
    if (!first) {
      if (letter == 't')
        out.Append(argument);
      else
        out.Push(' ');
    }
    first = false;
    if (letter == '^') out.Append(argument);
    out.Append(word);
    if (letter == '+') out.Append(argument);
  }
  FreeStr(argument);
  FreeStr(value);
  return out.Take();
}

char* SubstituteText(char* value, const char* old_text, const char* new_text, bool consume,
                     bool word_ends) {
  if (value == nullptr || old_text == nullptr || *old_text == 0) return value;
  const char* hit = std::strstr(value, old_text);
  if (hit == nullptr) return value;
  size_t old_len = std::strlen(old_text);
  TextBuffer out;
  const char* copied = value;
  while (hit != nullptr) {
    const char* after = hit + old_len;
    if (!word_ends || *after == 0 || *after == ' ' || *after == '\t') {
      out.Append(copied, static_cast<size_t>(hit - copied));
      out.Append(new_text);
      copied = after;
      hit = std::strstr(after, old_text);
    } else {
      // An occurrence inside a word may overlap the one that ends it
      // (.c.c in b.c.c.c): the search goes on from its next character.
      hit = std::strstr(hit + 1, old_text);
    }
  }
  out.Append(copied);
  if (consume) FreeStr(value);
  return out.Take();
}
