#include "expand/functions.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/strings.h"
#include "core/symbols.h"
#include "core/targets.h"
#include "driver/diag.h"
#include "expand/expand.h"
#include "expand/modifiers.h"
#include "expand/text_buffer.h"
#include "make/recipe.h"
#include "reader/macro_stmt.h"

namespace {

// From p, the first character that is stop or the end of the text; macro
// references are stepped over whole, so a comma or blank inside one does not
// count.
const char* SkipOutsideReferences(const char* p, char stop) {
  while (*p != 0 && *p != stop) {
    if (*p == '$') {
      p = SkipReference(p + 1);
    } else {
      ++p;
    }
  }
  return p;
}

char* Expand(const char* start, const char* end) {
  char* raw = SubStr(const_cast<char*>(start), const_cast<char*>(end));
  char* r = ExpandText(raw);
  FreeStr(raw);
  return r;
}

const char* TargetName(const char* none) {
  if (CurrentTarget != nullptr && CurrentTarget->entry != nullptr)
    return CurrentTarget->entry->name;
  return none;
}

// The function word taken apart: name, arg1 and arg2 (null when absent),
// all cut in place in a copy of the word.
struct FunctionWord {
  char* word = nullptr;  // owned
  const char* name = nullptr;
  const char* arg1 = nullptr;
  const char* arg2 = nullptr;
  ~FunctionWord() { FreeStr(word); }
};

void SplitWord(FunctionWord& f, const char* start, const char* end) {
  f.word = SubStr(const_cast<char*>(start), const_cast<char*>(end));
  f.name = f.word;
  char* comma = const_cast<char*>(SkipOutsideReferences(f.word, ','));
  if (*comma == 0) return;
  *comma = 0;
  f.arg1 = comma + 1;
  // arg2 runs to the end of the word and may hold further commas.
  char* second = const_cast<char*>(SkipOutsideReferences(f.arg1, ','));
  if (*second == 0) return;
  *second = 0;
  f.arg2 = second + 1;
}

// eq, !eq, null, !null: the first part of text when the test holds, else
// the second part. Only a blank (not a tab) separates the parts.
char* Choose(bool holds, const char* text) {
  text += std::strspn(text, " \t\n");
  const char* blank = SkipOutsideReferences(text, ' ');
  if (holds) return Expand(text, blank);
  if (*blank == 0) return NewStr(0);
  const char* second = blank + 1;
  second += std::strspn(second, " \t\n");
  return ExpandText(second);
}

char* Compare(const FunctionWord& f, const char* text, bool against_empty, bool negate) {
  char* a = ExpandText(f.arg1);
  char* b = against_empty ? NewStr(0) : ExpandText(f.arg2);
  bool equal = std::strcmp(a, b) == 0;
  FreeStr(a);
  FreeStr(b);
  return Choose(equal != negate, text);
}

char* Sort(const char* text) {
  char* expanded = ExpandText(text);
  std::vector<std::string_view> words;
  const char* p = expanded;
  for (;;) {
    p += std::strspn(p, " \t\n");
    if (*p == 0) break;
    size_t n = std::strcspn(p, " \t\n");
    words.emplace_back(p, n);
    p += n;
  }
  std::sort(words.begin(), words.end());
  TextBuffer out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i != 0) out.Push(' ');
    out.Append(words[i].data(), words[i].size());
  }
  FreeStr(expanded);
  return out.Take();
}

char* Subst(const FunctionWord& f, const char* text) {
  char* old_text = ExpandText(f.arg1);
  char* new_text = ExpandText(f.arg2);
  char* r = SubstituteText(ExpandText(text), old_text, new_text, true, false);
  FreeStr(old_text);
  FreeStr(new_text);
  return r;
}

char* Assign(const char* text) {
  char* line = DupStr(text);
  int done = TryMacroStatement(line, MACRO_FORCE | MACRO_QUIET);
  FreeStr(line);
  if (done) return DupStr(LastMacroName != nullptr ? LastMacroName : "");
  ReportError("Dynamic macro assignment failed, while making [%s]\n", TargetName("NIL"));
  return NewStr(0);
}

bool Named(std::string_view name, std::string_view candidate) {
  return name.substr(0, candidate.size()) == candidate;
}

}  // namespace

char* CallFunction(const char* call) {
  const char* word_end = SkipWord(call);
  const char* text = word_end;  // starts with the blank that ended the word
  FunctionWord f;
  SplitWord(f, call, word_end);
  std::string_view name = f.name;

  switch (name.empty() ? 0 : name[0]) {
    case '!':
      if (Named(name, "!null")) return Compare(f, text, true, true);
      if (Named(name, "!eq")) return Compare(f, text, false, true);
      return NewStr(0);
    case 'a':
      if (Named(name, "assign")) return Assign(text);
      return NewStr(0);
    case 'e':
      if (Named(name, "eq")) return Compare(f, text, false, false);
      return NewStr(0);
    case 'm':
      return NewStr(0);
    case 'n':
      if (Named(name, "null")) return Compare(f, text, true, false);
      return NewStr(0);  // nil, and any other n name: nothing, text unexpanded
    case 's':
      if (Named(name, "sort")) return Sort(text);
      if (Named(name, "strip")) return DecorateWords(ExpandText(text), " ", 't', false);
      if (Named(name, "subst")) return Subst(f, text);
      return NewStr(0);
    default:
      ReportWarning("Function '%s' not implemented at this time", f.name);
      return NewStr(0);
  }
}
