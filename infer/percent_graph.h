// The %-rule graph: registered %-targets, their matchers and the cycle check.
//
// Each %-target name (%.o, lib%.a, %) is compiled once into a small automaton.
// MatchPercentTargets returns the %-targets that match a file name, with
// their stems: a name matches a pattern with one % when it is the pattern's
// prefix, a stem and its suffix, which is tested directly; a pattern with two
// %s (kept under -k) runs its automaton over the name in one pass.
#pragma once

#include <cstddef>
#include <cstdint>

struct TargetCell;

/// One state of a %-target's automaton. The text after a % is searched for
/// with a failure function: on a mismatch a state part-way through that text
/// falls back to the state of its longest border and the same character is
/// tried again there, so a partial match never hides a later real one.
struct MatchState {
  MatchState* on_mismatch = nullptr;  // after the %: the state to fall back to (the first
                                      // state of the text consumes the character and
                                      // stays); before it: null, which fails the automaton
  MatchState* on_match = nullptr;     // next state when the character matches
  uint32_t depth = 0;                 // characters of the text after the last % matched
                                      // on reaching this state
  uint8_t ch = 0;                     // the expected character; 0 for % and the final state
  uint8_t flags = 0;                  // MATCH_* bits
};

inline constexpr uint8_t MATCH_WILDCARD = 0x01;  // the state stands for the %
inline constexpr uint8_t MATCH_ACCEPT = 0x04;    // the final state

/// The compiled form of one %-target name.
struct PercentMatcher {
  const char* stem_start = nullptr;  // into the name being matched: where the stem begins
  const char* stem_end = nullptr;    // into the name being matched: just after the stem
                                     // (set on acceptance)
  MatchState* current = nullptr;     // the state the automaton is in
  TargetCell* target = nullptr;      // the %-target's cell
  MatchState* states = nullptr;      // pattern length + 2 states: one per character,
                                     // the final state and a spare
};

/// One result of matching a name; result lists are doubly linked.
struct PercentMatch {
  TargetCell* target = nullptr;  // the %-target that matched
  PercentMatch* next = nullptr;
  PercentMatch* prev = nullptr;
  PercentMatch* same = nullptr;  // inference: the match of this %-target one level down
  uint8_t drop = 0;              // inference: remove the record from its list
  char* stem = nullptr;          // owned; the text matched by %; may be taken over (null);
                                 // null until asked for when only spans were wanted
  const char* stem_at = nullptr;  // the stem as a span of the name matched
  uint32_t stem_length = 0;
  int16_t score = 0;             // minus the length of the %-target's name
  int16_t repeats = 0;           // inference: applications of this %-target along a chain
  int32_t stem_dots = -1;        // inference: dots in stem, -1 until counted
  int8_t stem_macro = 0;         // inference: the stem holds a '$' (once counted)
  int8_t stem_percent = 0;       // inference: the stem holds a '%' (once counted)
};

/// Compiles a %-target's name and registers its matcher at the front of the
/// registry. The name is copied; the cell is found or made for it.
void RegisterPercentTarget(const char* name);
/// Compiles name into a new matcher (never freed). A second % is an error.
PercentMatcher* CompilePercentPattern(const char* name);
/// Steps matcher over the character at position (the terminating NUL
/// counts): 0 still running, -1 failed, 4 accepted.
int StepMatcher(PercentMatcher* matcher, const char* position);
/// The registered %-targets that match name, shortest pattern first and,
/// among equal lengths, oldest registration first; null when none. The list
/// belongs to the caller (FreePercentMatches).
PercentMatch* MatchPercentTargets(const char* name);
/// The same, with each stem only as a span of name (stem_at, stem_length):
/// name must outlive the list. PercentStem gives the stem as a string.
PercentMatch* MatchPercentTargetSpans(const char* name);
/// MatchPercentTargetSpans(name) for a name of length length that pattern
/// (a prerequisite pattern) made by putting a stem in place of its %: the
/// matches of such names are worked out once for the pattern where they
/// depend on it alone.
PercentMatch* MatchPatternName(const char* name, size_t length, const char* pattern);
/// The stem of a match, made a string of its own the first time it is
/// asked for; owned by the match.
const char* PercentStem(PercentMatch* match);
/// Frees a result list: every record and its stem. Null is accepted.
void FreePercentMatches(PercentMatch* list);
/// A zero-filled record, from the records freed before when there are any.
PercentMatch* NewPercentMatch();
/// Frees one record and its stem.
void FreePercentMatch(PercentMatch* match);
/// Checks the inference graph for cycles (fatal when there is one).
void CheckInferenceGraph();

/// Forgets every registered %-target (for tests that start afresh).
void ResetPercentTargets();
