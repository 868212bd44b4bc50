#include "infer/percent_graph.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/strings.h"
#include "core/symbols.h"
#include "core/targets.h"
#include "driver/diag.h"

namespace {

constexpr int8_t kRunning = 0;
constexpr int8_t kFailed = -1;
constexpr int8_t kAccepted = 4;

// An element of the registry. The list runs from the newest registration to
// the oldest; nothing is ever removed during a run.
struct PercentTarget {
  PercentMatcher matcher;
  int8_t status = kRunning;
  PercentTarget* next = nullptr;

  // The fixed text around the single %, which any name the automaton
  // accepts begins and ends with: a name without them is passed over
  // without stepping. Not used for a pattern with two %s (kept under -k).
  bool filtered = false;
  std::string prefix;
  std::string suffix;
};

bool MayMatch(const PercentTarget* t, std::string_view name) {
  if (!t->filtered) return true;
  size_t prefix = t->prefix.size();
  size_t suffix = t->suffix.size();
  if (name.size() < prefix + suffix) return false;
  // Most names differ from a pattern in their last or first character.
  if (suffix != 0 && name.back() != t->suffix.back()) return false;
  if (prefix != 0 && name.front() != t->prefix.front()) return false;
  return name.starts_with(t->prefix) && name.ends_with(t->suffix);
}

PercentTarget* PercentTargets = nullptr;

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

  MatchState* restart = nullptr;
  bool after_percent = false;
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
      restart = s + 1;
      after_percent = true;
      continue;
    }
    s->ch = c;
    s->on_mismatch = restart;
    if (c == 0) {
      s->flags = MATCH_ACCEPT;
      s->on_match = m->states;
    } else {
      s->flags = 0;
      s->on_match = s + 1;
    }
    if (after_percent) {
      s->flags |= MATCH_STEM_END;
      after_percent = false;
    }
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
  }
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
  if (s->ch == c) {
    if (s->flags & MATCH_STEM_END) m->stem_end = p;
    if (s->flags & MATCH_ACCEPT) {
      m->current = s;
      return 4;
    }
    m->current = s->on_match;
    // Only a pattern with two %s (kept under -k) can match the terminator
    // without accepting; it must not go on past the end of the name.
    return c == 0 ? -1 : 0;
  }
  // The mismatched character is consumed, not tried again at the restart
  // state: a partial match of the text after % just before the real one
  // hides the real one (%ab does not match aab).
  m->current = s->on_mismatch;
  return (m->current == nullptr || c == 0) ? -1 : 0;
}
}  // namespace

int StepMatcher(PercentMatcher* m, const char* p) { return Step(m, p); }

PercentMatch* MatchPercentTargets(const char* name) {
  PercentMatch* result = nullptr;
  Active.clear();
  std::string_view text(name);
  for (PercentTarget* t = PercentTargets; t != nullptr; t = t->next)
    if (MayMatch(t, text)) Active.push_back(t);

  // Elements that failed or accepted drop out of Active, which keeps the
  // registry order; each character is looked at once per running automaton.
  for (const char* p = name; !Active.empty(); ++p) {
    size_t kept = 0;
    for (PercentTarget* t : Active) {
      int status = Step(&t->matcher, p);
      t->status = static_cast<int8_t>(status);
      if (status == kRunning) {
        Active[kept++] = t;
        continue;
      }
      if (status != kAccepted) continue;
      PercentMatcher& m = t->matcher;
      PercentMatch* r = NewPercentMatch();
      r->target = m.target;
      if (m.stem_start != nullptr && m.stem_end != nullptr && m.stem_end >= m.stem_start)
        r->stem = SubStr(const_cast<char*>(m.stem_start), const_cast<char*>(m.stem_end));
      else
        r->stem = DupStr("");
      size_t states = static_cast<size_t>(m.current - m.states);
      r->score = static_cast<int16_t>(states > 32768 ? -32768 : -static_cast<int>(states));
      InsertByScore(&result, r);
    }
    Active.resize(kept);
  }

  for (PercentTarget* t = PercentTargets; t != nullptr; t = t->next) {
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
  Active.clear();
}
