#include "infer/percent_graph.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/diag.h"
#include "core/strings.h"
#include "core/symbols.h"
#include "core/targets.h"

namespace {

// A matcher is running (0), has accepted (4), or has failed (any other value).
constexpr int8_t kRunning = 0;
constexpr int8_t kAccepted = 4;

// An element of the registry. The list runs from the newest registration to
// the oldest; nothing is ever removed during a run.
struct PercentTarget {
  PercentMatcher matcher;
  int8_t status = kRunning;
  PercentTarget* next = nullptr;

  // The fixed text around the single %: the automaton accepts exactly the
  // names that begin with the prefix and end with the suffix, the two not
  // overlapping, so such a name is matched by that test without stepping.
  // Not used for a pattern with two %s (kept under -k).
  bool filtered = false;
  std::string prefix;
  std::string suffix;
};

bool PrefixAndSuffix(const PercentTarget* t, std::string_view name) {
  size_t prefix = t->prefix.size();
  size_t suffix = t->suffix.size();
  if (name.size() < prefix + suffix) return false;
  // Most names differ from a pattern in their last or first character.
  if (suffix != 0 && name.back() != t->suffix.back()) return false;
  if (prefix != 0 && name.front() != t->prefix.front()) return false;
  return name.starts_with(t->prefix) && name.ends_with(t->suffix);
}

PercentTarget* PercentTargets = nullptr;
// How many registered %-targets run their automata (those with two %s).
size_t AutomatonTargets = 0;
// Counts the changes of the registry, so that what is worked out from it
// is worked out again after one.
uint32_t RegistryVersion = 1;

// The matches of every name that a prerequisite pattern with one % makes,
// worked out once for the pattern: when no registered %-target has a longer
// prefix or suffix than the pattern, whether a %-target matches such a name
// depends on the pattern's own text alone, and its stem is the name without
// the %-target's prefix and suffix.
struct PatternMatches {
  struct Entry {
    TargetCell* target;
    uint32_t front;  // the %-target's prefix length
    uint32_t back;   // its suffix length
    int16_t score;
  };
  const char* pattern = nullptr;
  uint32_t version = 0;
  bool usable = false;
  std::vector<Entry> entries;  // in the order of the result list
};
PatternMatches PatternMemo[256];

// The score of a match: minus the length of the %-target's name (prefix, %
// and suffix), held in 16 bits.
int16_t ScoreOf(size_t states) {
  return static_cast<int16_t>(states > 32768 ? -32768 : -static_cast<int>(states));
}

// The elements still running during one pass of MatchPercentTargets, in
// registry order. Kept between calls only to reuse its storage.
std::vector<PercentTarget*> Active;

TargetCell* CellOf(const char* name) {
  if (SymbolEntry* e = FindSymbol(TargetTable, name, nullptr, nullptr); e && e->cell)
    return e->cell;
  return MakeTargetCellFor(name);
}

// Inserts m before the first record whose score is not greater than its own.
void InsertByScore(PercentMatch** head, PercentMatch* m) {
  PercentMatch* prev = nullptr;
  PercentMatch* at = *head;
  while (at != nullptr && at->score > m->score) {
    prev = at;
    at = at->next;
  }
  m->prev = prev;
  m->next = at;
  if (at != nullptr) at->prev = m;
  if (prev != nullptr)
    prev->next = m;
  else
    *head = m;
}

}  // namespace

PercentMatcher* CompilePercentPattern(const char* name) {
  size_t len = std::strlen(name);
  PercentMatcher* m = new PercentMatcher;
  m->states = new MatchState[len + 2];
  m->current = m->states;
  m->target = CellOf(name);

  // The text after a % runs up to the next % or to the end, the terminator
  // included. border[j] is the length of the longest proper border of its
  // first j + 1 characters: where a mismatch after them falls back to.
  MatchState* text = nullptr;  // the first state of the text after the last %
  std::vector<uint32_t> border;
  bool seen_percent = false;
  for (size_t i = 0; i <= len; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    MatchState* s = &m->states[i];
    if (c == '%') {
      if (seen_percent) ReportError("Only one %% allowed within a %%-meta target");
      seen_percent = true;
      s->ch = 0;
      s->flags = MATCH_WILDCARD;
      s->on_match = s->on_mismatch = s + 1;
      text = s + 1;
      border.clear();
      continue;
    }
    s->ch = c;
    s->flags = c == 0 ? MATCH_ACCEPT : 0;
    s->on_match = c == 0 ? m->states : s + 1;
    if (text == nullptr) continue;  // before the %: a mismatch fails
    uint32_t j = static_cast<uint32_t>(s - text);
    s->depth = j;
    if (j == 0) {
      s->on_mismatch = s;
      border.push_back(0);
      continue;
    }
    s->on_mismatch = text + border[j - 1];
    uint32_t k = border[j - 1];
    while (k > 0 && text[k].ch != c) k = border[k - 1];
    border.push_back(text[k].ch == c ? k + 1 : 0);
  }
  return m;
}

void RegisterPercentTarget(const char* name) {
  PercentTarget* t = new PercentTarget;
  PercentMatcher* m = CompilePercentPattern(name);
  t->matcher = *m;
  delete m;
  std::string_view text(name);
  size_t percent = text.find('%');
  if (percent != std::string_view::npos && text.find('%', percent + 1) == std::string_view::npos) {
    t->filtered = true;
    t->prefix = text.substr(0, percent);
    t->suffix = text.substr(percent + 1);
  } else {
    ++AutomatonTargets;
  }
  ++RegistryVersion;
  t->next = PercentTargets;
  PercentTargets = t;
}

namespace {
// The body of StepMatcher, inlined into the matching loop.
inline int Step(PercentMatcher* m, const char* p) {
  unsigned char c = static_cast<unsigned char>(*p);
  MatchState* s = m->current;
  if (s->flags & MATCH_WILDCARD) {
    m->stem_start = p;
    s = s->on_match;
  }
  // Part-way through the text after a %, a mismatching character is tried
  // again at the border state, so a partial match (the a of aab against
  // %ab) does not hide the real one. Each fall-back undoes at least one
  // earlier match, so a name costs at most twice its length in steps.
  while (s->ch != c && s->depth > 0) s = s->on_mismatch;
  if (s->ch == c) {
    if (s->flags & MATCH_ACCEPT) {
      m->stem_end = p - s->depth;
      m->current = s;
      return 4;
    }
    m->current = s->on_match;
    // Only a pattern with two %s (kept under -k) can match the terminator
    // without accepting; it must not go on past the end of the name.
    return c == 0 ? -1 : 0;
  }
  // At the first state of the text after a % the character is consumed;
  // before the % a mismatch fails the automaton.
  m->current = s->on_mismatch;
  return (m->current == nullptr || c == 0) ? -1 : 0;
}
}  // namespace

int StepMatcher(PercentMatcher* m, const char* p) { return Step(m, p); }

PercentMatch* MatchPercentTargets(const char* name) {
  PercentMatch* list = MatchPercentTargetSpans(name);
  for (PercentMatch* m = list; m != nullptr; m = m->next) (void)PercentStem(m);
  return list;
}

namespace {
void BuildPatternMatches(PatternMatches& pm, const char* pattern) {
  pm.pattern = pattern;
  pm.version = RegistryVersion;
  pm.usable = false;
  pm.entries.clear();
  std::string_view text(pattern);
  size_t percent = text.find('%');
  if (AutomatonTargets != 0 || percent == std::string_view::npos ||
      text.find('%', percent + 1) != std::string_view::npos ||
      text.find('$') != std::string_view::npos)
    return;
  std::string_view front = text.substr(0, percent);
  std::string_view back = text.substr(percent + 1);
  for (PercentTarget* t = PercentTargets; t != nullptr; t = t->next) {
    if (t->prefix.size() > front.size() || t->suffix.size() > back.size()) return;
    if (!front.starts_with(t->prefix) || !back.ends_with(t->suffix)) continue;
    PatternMatches::Entry e{t->matcher.target, static_cast<uint32_t>(t->prefix.size()),
                            static_cast<uint32_t>(t->suffix.size()),
                            ScoreOf(t->prefix.size() + 1 + t->suffix.size())};
    // The place InsertByScore gives it.
    size_t at = 0;
    while (at < pm.entries.size() && pm.entries[at].score > e.score) ++at;
    pm.entries.insert(pm.entries.begin() + static_cast<std::ptrdiff_t>(at), e);
  }
  pm.usable = true;
}
}  // namespace

PercentMatch* MatchPatternName(const char* name, size_t length, const char* pattern) {
  size_t key = (reinterpret_cast<uintptr_t>(pattern) * 0x9E3779B97F4A7C15ull) >> 56;
  PatternMatches& pm = PatternMemo[key];
  if (pm.pattern != pattern || pm.version != RegistryVersion) BuildPatternMatches(pm, pattern);
  if (!pm.usable) return MatchPercentTargetSpans(name);
  PercentMatch* head = nullptr;
  PercentMatch* tail = nullptr;
  for (const PatternMatches::Entry& e : pm.entries) {
    PercentMatch* r = NewPercentMatch();
    r->target = e.target;
    r->stem_at = name + e.front;
    r->stem_length = static_cast<uint32_t>(length - e.front - e.back);
    r->score = e.score;
    r->prev = tail;
    if (tail != nullptr)
      tail->next = r;
    else
      head = r;
    tail = r;
  }
  return head;
}

const char* PercentStem(PercentMatch* match) {
  if (match->stem == nullptr) {
    char* at = const_cast<char*>(match->stem_at);
    match->stem = at != nullptr ? SubStr(at, at + match->stem_length) : DupStr("");
  }
  return match->stem;
}

PercentMatch* MatchPercentTargetSpans(const char* name) {
  // Only patterns with two %s run their automata. Elements that failed or
  // accepted drop out of Active; each character is looked at once per
  // running automaton.
  Active.clear();
  if (AutomatonTargets != 0)
    for (PercentTarget* t = PercentTargets; t != nullptr; t = t->next)
      if (!t->filtered) Active.push_back(t);
  for (const char* p = name; !Active.empty(); ++p) {
    size_t kept = 0;
    for (PercentTarget* t : Active) {
      t->status = static_cast<int8_t>(StepMatcher(&t->matcher, p));
      if (t->status == kRunning) Active[kept++] = t;
    }
    Active.resize(kept);
  }

  // The results go in in registry order, which InsertByScore turns into the
  // oldest registration first among equal scores.
  PercentMatch* result = nullptr;
  std::string_view text(name);
  for (PercentTarget* t = PercentTargets; t != nullptr; t = t->next) {
    PercentMatcher& m = t->matcher;
    const char* stem_start = m.stem_start;
    const char* stem_end = m.stem_end;
    size_t states = static_cast<size_t>(m.current - m.states);
    if (t->filtered) {
      if (!PrefixAndSuffix(t, text)) continue;
      stem_start = name + t->prefix.size();
      stem_end = name + text.size() - t->suffix.size();
      states = t->prefix.size() + 1 + t->suffix.size();
    } else if (t->status != kAccepted) {
      continue;
    }
    PercentMatch* r = NewPercentMatch();
    r->target = m.target;
    if (stem_start != nullptr && stem_end != nullptr && stem_end >= stem_start) {
      r->stem_at = stem_start;
      r->stem_length = static_cast<uint32_t>(stem_end - stem_start);
    }
    r->score = ScoreOf(states);
    InsertByScore(&result, r);
  }

  if (AutomatonTargets != 0)
    for (PercentTarget* t = PercentTargets; t != nullptr; t = t->next) {
      if (t->filtered) continue;  // its automaton never ran
      t->status = kRunning;
      t->matcher.current = t->matcher.states;
      t->matcher.stem_start = t->matcher.stem_end = nullptr;
    }
  return result;
}

namespace {
// Freed records, linked through next: a search makes and frees a few for
// every name it tries.
PercentMatch* SpareMatches = nullptr;
}  // namespace

PercentMatch* NewPercentMatch() {
  PercentMatch* r = SpareMatches;
  if (r == nullptr) return new PercentMatch;
  SpareMatches = r->next;
  *r = PercentMatch();
  return r;
}

void FreePercentMatch(PercentMatch* match) {
  FreeStr(match->stem);
  match->stem = nullptr;
  match->next = SpareMatches;
  SpareMatches = match;
}

void FreePercentMatches(PercentMatch* list) {
  while (list != nullptr) {
    PercentMatch* next = list->next;
    FreePercentMatch(list);
    list = next;
  }
}

void CheckInferenceGraph() {
  for (PercentTarget* t = PercentTargets; t != nullptr; t = t->next) {
    TargetCell* cell = t->matcher.target;
    if (CheckCycles(cell, false) != 0)
      ReportFatal("Detected circular dependency in inference graph at [%s]", cell->entry->name);
  }
}

void ResetPercentTargets() {
  while (PercentTargets != nullptr) {
    PercentTarget* next = PercentTargets->next;
    delete[] PercentTargets->matcher.states;
    delete PercentTargets;
    PercentTargets = next;
  }
  AutomatonTargets = 0;
  ++RegistryVersion;
  Active.clear();
}
