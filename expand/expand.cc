#include "expand/expand.h"

#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/config.h"
#include "core/diag.h"
#include "core/strings.h"
#include "core/symbols.h"
#include "expand/functions.h"
#include "expand/modifiers.h"
#include "expand/text_buffer.h"
#include "sys/os.h"

bool ExpandingCondition = false;

namespace {

bool IsWordBreak(char c) { return c == 0 || c == ' ' || c == '\t' || c == '\n'; }

// Expansion works on private copies of the texts it is given (a function
// may redefine the macro whose value is being expanded). Within such a copy
// a reference's name is expanded where it stands, its end marked for the
// time with a NUL, rather than copied once more for every level of nesting;
// and one scan of a reference records where each reference nested in it
// ends, so that a text of n nested references costs time and memory in
// proportion to n, not to its square.
constexpr uint32_t kNone = UINT32_MAX;

// What one scan learnt about the reference whose bracket is at an offset:
// where it ends (its closing bracket, or the NUL that ended the text first),
// and its first blank and colon directly inside it.
struct BracketScan {
  uint32_t end = kNone;
  uint32_t blank = kNone;
  uint32_t colon = kNone;
  bool complete = false;
};

struct Scope {
  char* begin = nullptr;
  size_t size = 0;                                  // the offset of the copy's own NUL
  std::vector<size_t> ends;                         // the NULs put in for the time, innermost last
  std::unordered_map<uint64_t, BracketScan> scans;  // by offset * 2 + ('{' opener)

  size_t Limit() const { return ends.empty() ? size : ends.back(); }
  bool Holds(const char* p) const { return p >= begin && p < begin + size + 1; }
};

std::vector<Scope*> Scopes;

Scope* ScopeOf(const char* p) {
  Scope* top = Scopes.empty() ? nullptr : Scopes.back();
  return top != nullptr && top->Holds(p) ? top : nullptr;
}

// Makes text, a private copy, the one that the expansion below works in
// (none when text is null). A text too long for the recorded offsets is
// expanded the plain way.
class ScopeGuard {
 public:
  explicit ScopeGuard(char* text) {
    if (text == nullptr) return;
    scope_.begin = text;
    scope_.size = std::strlen(text);
    if (scope_.size >= kNone) return;
    Scopes.push_back(&scope_);
    pushed_ = true;
  }
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;
  ~ScopeGuard() {
    if (pushed_) Scopes.pop_back();
  }
  /// The scope made, or null.
  Scope* get() { return pushed_ ? &scope_ : nullptr; }

 private:
  Scope scope_;
  bool pushed_ = false;
};

// Ends the text at p for the time being (p lies in scope); the byte comes
// back when the guard goes. Without a scope, p must already be the end.
class CutGuard {
 public:
  CutGuard(Scope* scope, char* p) : scope_(scope), p_(p), saved_(*p) {
    if (scope_ == nullptr) return;
    *p = 0;
    scope_->ends.push_back(static_cast<size_t>(p - scope_->begin));
  }
  CutGuard(const CutGuard&) = delete;
  CutGuard& operator=(const CutGuard&) = delete;
  ~CutGuard() {
    if (scope_ == nullptr) return;
    *p_ = saved_;
    scope_->ends.pop_back();
  }

 private:
  Scope* scope_;
  char* p_;
  char saved_;
};

struct OpenBracket {
  uint32_t at;
  BracketScan scan;
};
std::vector<OpenBracket> OpenBrackets;  // the scan's stack, kept for its storage

// Scans the reference whose bracket is at s, in scope, recording what it
// finds for every reference of the same bracket nested in it.
BracketScan ScanBrackets(Scope* scope, const char* s, char opener, char closer) {
  const uint64_t kind = opener == '{' ? 1 : 0;
  OpenBrackets.clear();
  auto offset = [&](const char* p) { return static_cast<uint32_t>(p - scope->begin); };
  for (const char* p = s;; ++p) {
    char c = *p;
    if (c == 0) {
      // Every bracket still open runs to the end of the text.
      BracketScan outer;
      for (size_t i = OpenBrackets.size(); i-- > 0;) {
        OpenBracket& b = OpenBrackets[i];
        b.scan.end = offset(p);
        b.scan.complete = false;
        if (i == 0)
          outer = b.scan;
        else
          scope->scans[uint64_t{b.at} * 2 + kind] = b.scan;
      }
      return outer;
    }
    if (c == opener) {
      OpenBrackets.push_back(OpenBracket{offset(p), BracketScan()});
    } else if (c == closer) {
      OpenBracket b = OpenBrackets.back();
      OpenBrackets.pop_back();
      b.scan.end = offset(p);
      b.scan.complete = true;
      if (OpenBrackets.empty()) return b.scan;
      scope->scans[uint64_t{b.at} * 2 + kind] = b.scan;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (OpenBrackets.back().scan.blank == kNone) OpenBrackets.back().scan.blank = offset(p);
    } else if (c == ':') {
      if (OpenBrackets.back().scan.colon == kNone) OpenBrackets.back().scan.colon = offset(p);
    }
  }
}

// The recorded scan of the reference at s, when one holds for the text as
// it now ends.
bool RecordedScan(Scope* scope, const char* s, char opener, BracketScan* out) {
  if (scope->scans.empty()) return false;
  auto it = scope->scans.find(uint64_t{static_cast<uint32_t>(s - scope->begin)} * 2 +
                              (opener == '{' ? 1 : 0));
  if (it == scope->scans.end()) return false;
  const BracketScan& b = it->second;
  size_t limit = scope->Limit();
  if (b.complete ? b.end >= limit : b.end != limit) return false;
  *out = b;
  return true;
}

void ExpandInto(TextBuffer& out, const char* text);
void ReferenceInto(TextBuffer& out, const char* text, const char** end, bool evaluate);

// The pieces of a reference found by scanning the text after its dollar
// sign. The name is [name, name_end); modifiers start at mods when not null.
struct ReferenceScan {
  const char* name = nullptr;
  const char* name_end = nullptr;
  const char* mods = nullptr;
  const char* end = nullptr;  // just past the reference (or where modifiers start)
  char closer = '}';
  bool function = false;
  bool dollar = false;  // "$$": a literal dollar sign
  bool empty = false;   // "$" before a blank, a tab or the end: nothing
};

ReferenceScan ScanReference(const char* s, bool evaluate) {
  ReferenceScan r;
  char opener = *s;
  if (opener == 0 || opener == ' ' || opener == '\t') {
    r.empty = true;
    r.end = s;
    return r;
  }
  if (opener == '$') {
    r.dollar = true;
    r.end = s + 1;
    return r;
  }
  if (opener != '(' && opener != '{') {
    // Any other character names the one-character macro of that character.
    r.name = s;
    r.name_end = s + 1;
    r.end = s + 1;
    return r;
  }
  r.closer = opener == '(' ? ')' : '}';
  if (Scope* scope = ScopeOf(s); scope != nullptr && s < scope->begin + scope->Limit()) {
    BracketScan b;
    if (!RecordedScan(scope, s, opener, &b)) b = ScanBrackets(scope, s, opener, r.closer);
    if (evaluate && b.colon != kNone && (b.blank == kNone || b.colon < b.blank)) {
      r.name = s + 1;
      r.name_end = scope->begin + b.colon;
      r.mods = r.name_end + 1;
      r.end = r.mods;
    } else if (!b.complete) {
      // Incomplete: the name is the opener, and scanning resumes after it.
      r.name = s;
      r.name_end = s + 1;
      r.end = s + 1;
    } else {
      r.name = s + 1;
      r.name_end = scope->begin + b.end;
      r.end = r.name_end + 1;
      r.function = b.blank != kNone;
    }
    return r;
  }
  // Only brackets of the opener's kind nest; the other kind is plain text.
  int depth = 0;
  for (const char* p = s;; ++p) {
    char c = *p;
    if (c == 0) {
      // Incomplete: the name is the opener, and scanning resumes after it.
      r.name = s;
      r.name_end = s + 1;
      r.end = s + 1;
      r.function = false;
      return r;
    }
    if (c == opener) {
      ++depth;
    } else if (c == r.closer) {
      if (depth > 0) --depth;
      if (depth == 0) {
        r.name = s + 1;
        r.name_end = p;
        r.end = p + 1;
        return r;
      }
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (depth == 1) r.function = true;
    } else if (c == ':') {
      if (depth == 1 && evaluate && !r.function) {
        r.name = s + 1;
        r.name_end = p;
        r.mods = p + 1;
        r.end = p + 1;
        return r;
      }
    }
  }
}

// Appends the value of the macro called name to out.
void MacroValueInto(TextBuffer& out, const char* name) {
  // An expansion can run long (a macro that doubles at every level): an
  // interrupt is acted on here rather than when it ends.
  CheckSignals();
  SymbolEntry* e = GetSymbol(name, MacroTable, false);
  if (e == nullptr) return;
  if (e->flags & MACRO_EXPANDING) {
    ReportFatal("Detected circular macro [%s]", name);
    return;
  }
  if (e->flags & MACRO_FINAL) {
    out.Append(e->value);
  } else if (e->value != nullptr) {
    // The value is copied first: a function inside it may redefine the very
    // macro being expanded, which frees the stored value.
    char* copy = DupStr(e->value);
    e->flags |= MACRO_EXPANDING;
    {
      ScopeGuard scope(copy);
      ExpandInto(out, copy);
    }
    e->flags &= static_cast<uint16_t>(~MACRO_EXPANDING);
    FreeStr(copy);
  }
  if (!ExpandingCondition) e->flags |= MACRO_REFERENCED;
}

void ReferenceInto(TextBuffer& out, const char* text, const char** end, bool evaluate) {
  ReferenceScan r = ScanReference(text, evaluate);
  *end = r.end;
  if (r.empty) return;
  if (r.dollar) {
    out.Push('$');
    return;
  }
  if (!evaluate) {
    out.Append(r.name, static_cast<size_t>(r.name_end - r.name));
    return;
  }
  // The name is read where it stands when the text is a private copy, else
  // from a copy of its own.
  Scope* scope = ScopeOf(r.name_end);
  char* copy =
      scope == nullptr ? SubStr(const_cast<char*>(r.name), const_cast<char*>(r.name_end)) : nullptr;
  char* value_text = nullptr;  // the macro's name once known; null after a function
  {
    ScopeGuard own(copy);
    if (copy != nullptr) scope = own.get();
    const char* name = copy != nullptr ? copy : r.name;
    char* name_end = copy != nullptr ? copy + (r.name_end - r.name) : const_cast<char*>(r.name_end);
    CutGuard cut(scope, name_end);
    if (r.function && name[0] != '$') {
      out.AppendOwned(CallFunction(name));
    } else if (std::strchr(name, '$') != nullptr) {
      TextBuffer computed;
      ExpandInto(computed, name);
      value_text = computed.Take();
    } else {
      value_text = SubStr(const_cast<char*>(name), name_end);
    }
  }
  FreeStr(copy);
  if (value_text == nullptr) return;  // a function call, done
  if (r.mods == nullptr) {
    MacroValueInto(out, value_text);
  } else {
    TextBuffer value;
    MacroValueInto(value, value_text);
    out.AppendOwned(ApplyModifiers(value.Take(), r.mods, r.closer, end));
  }
  FreeStr(value_text);
}

// Expands one word into out. In a word that holds a brace list the pieces
// after the first list are crossed with the list so far instead of being
// appended.
void WordInto(TextBuffer& out, const char* cursor, const char** end, bool evaluate) {
  const size_t word_start = out.size();
  char* list = nullptr;  // the word list once a brace list has been met
  bool crossing = false;
  const char* p = cursor;
  const char* literal = p;

  auto add_piece = [&](char* piece) {  // consumes piece
    if (crossing) {
      list = CrossWords(list, piece);
    } else {
      out.AppendOwned(piece);
    }
  };
  auto add_literal = [&](const char* upto) {
    if (upto == literal) return;
    if (crossing) {
      list = CrossWords(list, SubStr(const_cast<char*>(literal), const_cast<char*>(upto)));
    } else {
      out.Append(literal, static_cast<size_t>(upto - literal));
    }
  };

  for (;;) {
    char c = *p;
    if (IsWordBreak(c)) {
      add_literal(p);
      break;
    }
    if (c == '$') {
      add_literal(p);
      if (crossing) {
        TextBuffer value;
        ReferenceInto(value, p + 1, &p, evaluate);
        add_piece(value.Take());
      } else {
        ReferenceInto(out, p + 1, &p, evaluate);
      }
      literal = p;
      continue;
    }
    if (c == '{') {
      if (p[1] == '{') {  // "{{" is one literal brace
        add_literal(p + 1);
        p += 2;
        literal = p;
        continue;
      }
      if (p[1] == ' ' || p[1] == '\t') {
        ++p;
        continue;
      }
      const char* close = ScanBraceGroup(p + 1);
      if (close == nullptr) {  // unbalanced: the brace is literal text
        ++p;
        continue;
      }
      add_literal(p);
      char* inner = SubStr(const_cast<char*>(p + 1), const_cast<char*>(close));
      char* words = ExpandText(inner);
      FreeStr(inner);
      size_t lead = std::strspn(words, " \t");
      if (lead != 0) std::memmove(words, words + lead, std::strlen(words + lead) + 1);
      if (!crossing) {
        list = DecorateWords(words, out.c_str() + word_start, '^', false);
        out.Truncate(word_start);
        crossing = true;
      } else {
        list = CrossWords(list, words);
      }
      p = close + 1;
      literal = p;
      continue;
    }
    if (c == '}' && p[1] == '}') {  // "}}" is one literal brace
      add_literal(p + 1);
      p += 2;
      literal = p;
      continue;
    }
    ++p;
  }
  if (crossing) out.AppendOwned(list);
  *end = p;
}

void ExpandInto(TextBuffer& out, const char* text) {
  if (text == nullptr) return;
  const char* p = text;
  // Once no "<+" ... "+>" pair is left in the rest of the text, none can
  // appear later, so the search is not repeated for every word.
  bool inline_files = true;
  for (;;) {
    size_t blanks = std::strspn(p, " \t\n");
    out.Append(p, blanks);
    p += blanks;
    if (*p == 0) break;
    if (inline_files) {
      const char* open = std::strstr(p, "<+");
      const char* close = open != nullptr ? std::strstr(open + 2, "+>") : nullptr;
      if (close != nullptr) {
        char* before = SubStr(const_cast<char*>(p), const_cast<char*>(open));
        ExpandInto(out, before);
        FreeStr(before);
        // The text goes to mktmp directly rather than through a reference,
        // so brackets inside it need not balance.
        TextBuffer call;
        call.Append("mktmp ");
        call.Append(open + 2, static_cast<size_t>(close - (open + 2)));
        out.AppendOwned(CallFunction(call.c_str()));
        p = close + 2;
        continue;
      }
      inline_files = false;
    }
    WordInto(out, p, &p, true);
  }
}

// The escape sequence at p: its length (0 when p holds none) and its byte.
size_t EscapeAt(const char* p, char escape, char* byte) {
  if (*p != escape || p[1] == 0) return 0;
  switch (p[1]) {
    case '"':
      *byte = '"';
      return 2;
    case '\\':
      *byte = '\\';
      return 2;
    case 'a':
      *byte = 7;
      return 2;
    case 'b':
      *byte = 8;
      return 2;
    case 'f':
      *byte = 12;
      return 2;
    case 'n':
      *byte = 10;
      return 2;
    case 'r':
      *byte = 13;
      return 2;
    case 't':
      *byte = 9;
      return 2;
    case 'v':
      *byte = 11;
      return 2;
    default:
      break;
  }
  if (p[1] < '0' || p[1] > '7') return 0;
  unsigned value = static_cast<unsigned>(p[1] - '0');
  size_t n = 2;
  // Up to two more decimal digits (8 and 9 included) follow the first.
  while (n < 4 && p[n] >= '0' && p[n] <= '9')
    value = value * 8 + static_cast<unsigned>(p[n++] - '0');
  *byte = static_cast<char>(value & 0xFF);
  return n;
}

char EscapeChar() { return EscapePrefix != nullptr ? EscapePrefix[0] : 0; }

}  // namespace

char* ExpandText(const char* text) {
  if (text == nullptr) return NewStr(0);
  // Only a macro reference, a brace list (or "{{" and "}}") and an inline
  // file change a text: one without them is its own expansion.
  if (std::strpbrk(text, "${}") == nullptr && std::strstr(text, "<+") == nullptr)
    return DupStr(text);
  TextBuffer out;
  if (ScopeOf(text) != nullptr) {
    // Part of a private copy already (a function's argument).
    ExpandInto(out, text);
    return out.Take();
  }
  // The scan reads a copy: a function in the text may redefine the macro
  // whose value the caller passed, and that frees the value.
  char* copy = DupStr(text);
  {
    ScopeGuard scope(copy);
    ExpandInto(out, copy);
  }
  FreeStr(copy);
  return out.Take();
}

char* ExpandSpan(const char* start, const char* end) {
  if (start == nullptr) return NewStr(0);
  Scope* scope = ScopeOf(start);
  if (scope == nullptr || scope != ScopeOf(end)) {
    char* raw = SubStr(const_cast<char*>(start), const_cast<char*>(end));
    char* r = ExpandText(raw);
    FreeStr(raw);
    return r;
  }
  // Within a private copy the part is expanded where it stands.
  TextBuffer out;
  CutGuard cut(scope, const_cast<char*>(end));
  ExpandInto(out, start);
  return out.Take();
}

char* ExpandWord(const char* cursor, const char** end, bool evaluate) {
  TextBuffer out;
  WordInto(out, cursor, end, evaluate);
  return out.Take();
}

char* ExpandReference(const char* text, const char** end, bool evaluate) {
  TextBuffer out;
  ReferenceInto(out, text, end, evaluate);
  return out.Take();
}

const char* SkipReference(const char* text) { return ScanReference(text, false).end; }

const char* SkipWord(const char* cursor) {
  const char* p = cursor;
  while (!IsWordBreak(*p)) {
    if (*p == '$') {
      p = SkipReference(p + 1);
    } else if (*p == '{') {
      if (p[1] == '{') {
        p += 2;
      } else if (p[1] == ' ' || p[1] == '\t') {
        ++p;
      } else {
        const char* close = ScanBraceGroup(p + 1);
        p = close != nullptr ? close + 1 : p + 1;
      }
    } else if (*p == '}' && p[1] == '}') {
      p += 2;
    } else {
      ++p;
    }
  }
  return p;
}

const char* FindCloser(const char* text, char closer, bool* found) {
  int depth = 0;
  const char* p = text;
  for (; *p != 0; ++p) {
    char c = *p;
    if (closer != 0 && c == closer && depth == 0) {
      *found = true;
      return p;
    }
    if (c == '(' || c == '{') {
      ++depth;
    } else if (c == ')' || c == '}') {
      if (depth > 0) --depth;
      if (closer == 0 && depth == 0) {
        *found = true;
        return p + 1;
      }
    } else if (closer == 0 && depth == 0) {
      *found = true;  // nothing was opened at text
      return p + 1;
    }
  }
  *found = false;
  return p;
}

const char* FindCloser(const char* text, char closer) {
  bool found;
  return FindCloser(text, closer, &found);
}

void DecodeEscape(char* position) {
  char byte;
  size_t n = EscapeAt(position, EscapeChar(), &byte);
  if (n == 0) return;
  *position = byte;
  std::memmove(position + 1, position + n, std::strlen(position + n) + 1);
}

void DecodeEscapes(char* text) {
  char escape = EscapeChar();
  if (text == nullptr || escape == 0) return;
  char* w = text;
  for (const char* r = text; *r != 0;) {
    char byte;
    size_t n = EscapeAt(r, escape, &byte);
    if (n != 0) {
      *w++ = byte;
      r += n;
    } else {
      *w++ = *r++;
    }
  }
  *w = 0;
}

const char* ScanBraceGroup(const char* text) {
  int count = 1;
  for (const char* p = text; *p != 0; ++p) {
    if (*p == '{') {
      if (p[1] != '{') ++count;
    } else if (*p == '}') {
      if (p[1] != '}') {
        if (count == 1) return p;
        --count;
      }
    } else if (*p == '$' && p[1] == '{') {
      // A ${name} reference inside the list does not count.
      p = std::strchr(p + 2, '}');
      if (p == nullptr) return nullptr;
    }
  }
  return nullptr;
}

namespace {

struct Span {
  const char* start;
  size_t len;
};

// The blank-separated words of text; a word of two double quotes is empty.
std::vector<Span> SplitCrossWords(const char* text) {
  std::vector<Span> spans;
  const char* p = text;
  for (;;) {
    p += std::strspn(p, " \t\n");
    if (*p == 0) break;
    size_t len = std::strcspn(p, " \t\n");
    bool empty_word = len == 2 && p[0] == '"' && p[1] == '"';
    spans.push_back(Span{p, empty_word ? 0 : len});
    p += len;
  }
  return spans;
}

}  // namespace

char* CrossWords(char* a, char* b) {
  if (a == nullptr || *a == 0 || b == nullptr || *b == 0) {
    char* r = ConcatN(a, b, -1, true);
    FreeStr(b);
    return r;
  }
  std::vector<Span> left = SplitCrossWords(a);
  std::vector<Span> right = SplitCrossWords(b);
  TextBuffer out;
  bool first = true;
  for (const Span& l : left) {
    for (const Span& r : right) {
      if (!first) out.Push(' ');
      first = false;
      out.Append(l.start, l.len);
      out.Append(r.start, r.len);
    }
  }
  FreeStr(a);
  FreeStr(b);
  return out.Take();
}

void ResetExpansion() { ExpandingCondition = false; }
