#include "infer/infer.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "core/config.h"
#include "core/diag.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/symbols.h"
#include "core/targets.h"
#include "expand/expand.h"
#include "infer/paths.h"
#include "infer/percent_graph.h"
#include "infer/search.h"
#include "make/setdir.h"
#include "sys/os.h"

namespace {

// The attributes that a rule passes on to the targets inferred through it:
// .PRECIOUS .SILENT .LIBRARY .EPILOG .PROLOG .IGNORE .SEQUENTIAL .SETDIR
// .USESHELL .SWAP .NOSTATE.
constexpr uint32_t kInheritedAttributes = 0x9E3F;

// Every node of the running search, newest first; freed together.
InferenceNode* AllocatedNodes = nullptr;

// Nodes of finished searches, linked through allocated, for the next ones.
InferenceNode* SpareNodes = nullptr;

// What the running search holds and does: its candidate names and stems, a
// share for each record and for each step of a chain walked. A large PREP lets a rule that adds to
// the name (% : %.Z) build a chain whose names grow with every step, so the whole costs the square
// of its length; the search is stopped well before memory runs out.
constexpr size_t kSearchLimitMiB = 32;
constexpr size_t kRecordShare = 64;
constexpr size_t kLevelShare = 8;
size_t SearchBytes = 0;

InferenceNode* NewNode() {
  SearchBytes += kRecordShare;
  InferenceNode* n = SpareNodes;
  if (n != nullptr) {
    SpareNodes = n->allocated;
    *n = InferenceNode();
  } else {
    n = new InferenceNode;
  }
  n->allocated = AllocatedNodes;
  AllocatedNodes = n;
  return n;
}

void FreeNodes() {
  SearchBytes = 0;
  while (AllocatedNodes != nullptr) {
    InferenceNode* next = AllocatedNodes->allocated;
    FreePercentMatches(AllocatedNodes->matches);
    FreeStr(AllocatedNodes->name);
    FreeStr(AllocatedNodes->dir);
    AllocatedNodes->allocated = SpareNodes;
    SpareNodes = AllocatedNodes;
    AllocatedNodes = next;
  }
}

TargetCell* FindTargetCell(const char* name) {
  SymbolEntry* e = FindSymbol(TargetTable, name, nullptr, nullptr);
  return e != nullptr ? e->cell : nullptr;
}

const char* NameOf(const TargetCell* cell) { return cell->entry->name; }

bool HasPrereqs(const TargetCell* rule) { return rule != nullptr && rule->prereqs != nullptr; }

// A '::' target keeps its recipes in its rule cells, which are its
// prerequisites, and a member of an .UPDATEALL group is made by the recipe
// of the group's first target.
bool HasRecipe(const TargetCell* cell) {
  if (cell->representative != nullptr) cell = cell->representative;
  if (cell->recipe != nullptr) return true;
  if (!(cell->state & STATE_MULTI_RULE)) return false;
  for (const PrereqLink* l = cell->prereqs; l != nullptr; l = l->next)
    if (l->cell != nullptr && l->cell->recipe != nullptr) return true;
  return false;
}

void AppendCondMacros(TargetCell* cell, const StringItem* from) {
  StringItem** tail = &cell->cond_macros;
  while (*tail != nullptr) tail = &(*tail)->next;
  for (; from != nullptr; from = from->next) {
    StringItem* item = new StringItem;
    item->text = DupStr(from->text);
    *tail = item;
    tail = &item->next;
  }
}

// Makes rule (the instance that produced child from the node of cell) the
// rule of cell: stem, attributes, recipe, conditional macros, directory and
// indirect prerequisites.
void ApplyRule(TargetCell* target, TargetCell* cell, const InferenceNode* child) {
  const TargetCell* rule = child->rule;
  cell->stem = const_cast<char*>(PercentStem(child->match));
  child->match->stem = nullptr;
  cell->attrs |= rule->attrs & kInheritedAttributes;
  if (!(cell->state & STATE_NO_RECIPE_NEEDED)) {
    cell->state |= (rule->state & (STATE_EACH_NEWER | STATE_GROUP_RECIPE)) | STATE_NO_RECIPE_NEEDED;
    cell->recipe = rule->recipe;
  }
  AppendCondMacros(cell, rule->cond_macros);
  if (rule->setdir != nullptr) {
    // The cell gets a copy: the make engine replaces (and frees) a target's
    // directory once it has changed into it, and the rule's must survive.
    if (cell == target && cell->setdir != nullptr)
      cell->setdir = DupStr(JoinPath(cell->setdir, rule->setdir));
    else
      cell->setdir = DupStr(rule->setdir);
    cell->attrs &= ~ATTR_SETDIR_INTERNED;
  }
  for (PrereqLink* l = rule->indirect_prereqs; l != nullptr; l = l->next) {
    char* name = BuildPrereqName(NameOf(target), NameOf(l->cell), cell->stem);
    // A name no file can have ends a rule that feeds itself (% : '%.h'
    // gives x.h, x.h.h, ...), each level a new inference without end.
    if (!FileNameFits(name)) {
      FreeStr(name);
      continue;
    }
    // Not an intermediate file: the target needs it at every remake (a
    // generated header that %.o : %.c '%.h' names). Removed once the target
    // was made, it was missing at the next run, which then made it again and
    // so the target too, run after run.
    TargetCell* indirect = MakeTargetCellFor(name);
    AddPrereq(cell, indirect, false, false);
    if (Verbosity & VERBOSE_INFER) Trace(stdout, "Inferred indirect prerequisite [%s]\n", name);
    FreeStr(name);
  }
}

// Whether cell is the target of a rule of the makefile or one of target's
// own (not inferred) prerequisites.
bool NamedByMakefile(const TargetCell* target, const TargetCell* cell) {
  if (cell->state & STATE_RULE_TARGET) return true;
  for (const PrereqLink* l = target->prereqs; l != nullptr; l = l->next)
    if (l->cell == cell && !(l->flags & LINK_INFERRED)) return true;
  return false;
}

// Walks from the chosen node up to the root, giving each file on the chain
// its cell, its rule and its link to the next file down.
void ApplyChain(TargetCell* target, InferenceNode* chosen) {
  const InferenceNode* child = nullptr;
  TargetCell* child_cell = nullptr;
  bool first = true;
  for (InferenceNode* n = chosen; n != nullptr; n = n->parent) {
    TargetCell* cell = nullptr;
    if (n->name != nullptr) {
      cell = n->parent == nullptr ? target : MakeTargetCellFor(n->name);
      cell->state |= STATE_HAS_RULE;
      // A file that the makefile names itself, as a rule's target or as a
      // prerequisite of the target, is not a by-product of the chain: it is
      // neither removed once its parent is made nor taken as made when it is
      // missing. (With "prog : prog.o util.o", prog.o was removed after the
      // link, and the link after an edit of util.c then failed without it.)
      if (cell != target && !NamedByMakefile(target, cell)) {
        cell->state |= STATE_TAKE_PARENT_TIME;
        if (!first) cell->state |= STATE_INTERMEDIATE;
      }
      if (n->may_infer == 0) cell->attrs |= ATTR_NOINFER;
      first = false;
    }
    if (child != nullptr && cell != nullptr) ApplyRule(target, cell, child);
    if (child_cell != nullptr && cell != nullptr) {
      PrereqLink* link = AddPrereq(cell, child_cell, false, false);
      link->flags |= LINK_INFERRED;
    }
    child = n;
    child_cell = cell;
  }
}

size_t ListLength(const InferenceNode* list) {
  size_t n = 0;
  for (; list != nullptr; list = list->next) ++n;
  return n;
}

// The node to apply among the results, or null when they are ambiguous
// (then the chosen list is left in *ambiguous).
InferenceNode* Choose(InferenceNode* results, InferenceNode** ambiguous) {
  InferenceNode* found = nullptr;
  InferenceNode** found_tail = &found;
  InferenceNode* others = nullptr;
  InferenceNode** others_tail = &others;
  for (InferenceNode* n = results; n != nullptr;) {
    InferenceNode* next = n->next;
    n->next = nullptr;
    InferenceNode*** tail = n->exists ? &found_tail : &others_tail;
    **tail = n;
    *tail = &n->next;
    n = next;
  }
  InferenceNode* chosen = found != nullptr ? found : others;
  size_t count = ListLength(chosen);
  if (count == 1) return chosen;
  if (count == 2) {
    bool first = HasPrereqs(chosen->rule);
    bool second = HasPrereqs(chosen->next->rule);
    if (first != second) return first ? chosen : chosen->next;
  }
  *ambiguous = chosen;
  return nullptr;
}

}  // namespace

int CountDots(const char* name) {
  int n = 0;
  for (const char* p = name; p != nullptr && *p; ++p)
    if (*p == '.') ++n;
  return n;
}

char* BuildPrereqName(const char* name, const char* pattern, const char* stem) {
  size_t stem_len = stem != nullptr ? std::strlen(stem) : 0;
  size_t len = 0;
  bool has_macro = false;
  for (const char* p = pattern; p != nullptr && *p; ++p) {
    len += *p == '%' ? stem_len : 1;
    if (*p == '$') has_macro = true;
  }
  char* text = NewStr(len);
  char* out = text;
  for (const char* p = pattern; p != nullptr && *p; ++p) {
    if (*p != '%') {
      *out++ = *p;
    } else if (stem_len != 0) {
      std::memcpy(out, stem, stem_len);
      out += stem_len;
    }
  }
  *out = 0;
  if (stem != nullptr && std::strchr(stem, '$') != nullptr) has_macro = true;
  if (!has_macro) return text;
  SymbolEntry* at = DefineMacroText("@", name, MACRO_QUIET);
  char* expanded = ExpandText(text);
  FreeStr(text);
  if (at != nullptr) {
    FreeStr(at->value);
    at->value = nullptr;
  }
  return expanded;
}

PercentMatch* PruneMatches(PercentMatch* list, InferenceNode* ancestors) {
  for (InferenceNode* level = ancestors; level != nullptr; level = level->up) {
    SearchBytes += kLevelShare;  // a long chain is walked again at every step
    bool covered = true;
    for (PercentMatch* a = level->matches; a != nullptr && covered; a = a->next) {
      a->same = nullptr;
      for (PercentMatch* r = list; r != nullptr; r = r->next)
        if (r->target == a->target) {
          a->same = r;
          break;
        }
      covered = a->same != nullptr;
    }
    if (!covered) continue;
    // A record keeps the highest count that any level gives it: were the
    // root's count (always 1) to overwrite a nearer one, a rule that adds no
    // dot (% : %_x) would go on for ever once PREP is 2 or more.
    for (PercentMatch* a = level->matches; a != nullptr; a = a->next) {
      int k = a->repeats + 1;
      if (k > Prep)
        a->same->drop = 1;
      else if (k > a->same->repeats)
        a->same->repeats = static_cast<int16_t>(k);
    }
  }

  PercentMatch* head = list;
  for (PercentMatch* r = list; r != nullptr;) {
    PercentMatch* next = r->next;
    if (r->drop) {
      if (r->prev != nullptr) r->prev->next = next;
      if (next != nullptr) next->prev = r->prev;
      if (head == r) head = next;
      FreePercentMatch(r);
    }
    r = next;
  }
  return head;
}

char* FormatChain(const InferenceNode* node, bool show_prereq, int index) {
  char* text = node->parent != nullptr ? FormatChain(node->parent, false, 0) : DupStr("");
  if (node->rule != nullptr) {
    text = ConcatN(text, "(", -1, true);
    text = ConcatN(text, NameOf(node->rule), -1, true);
    if (node->dir != nullptr && *node->dir != 0) {
      // Shown relative to the start directory when it lies below it; a
      // directory that only begins with the same letters (/src/ab beside
      // /src/a) is shown whole.
      const char* dir = node->dir;
      size_t len = MakeDir != nullptr ? std::strlen(MakeDir) : 0;
      if (len != 0 && std::strncmp(dir, MakeDir, len) == 0) {
        const char* rest = dir + len;
        auto is_break = [](char c) {
          return c != 0 && DirBrkStr != nullptr && std::strchr(DirBrkStr, c) != nullptr;
        };
        if (*rest == 0 || is_break(MakeDir[len - 1]))
          dir = rest;
        else if (is_break(*rest))
          dir = rest + 1;
      }
      text = ConcatN(text, "[", -1, true);
      text = ConcatN(text, dir, -1, true);
      text = ConcatN(text, "]", -1, true);
    }
    text = ConcatN(text, node->name != nullptr ? ") -->" : ")", -1, true);
  }
  if (node->name != nullptr) {
    if (*text != 0) text = ConcatN(text, " ", -1, true);
    text = ConcatN(text, node->name, -1, true);
  }
  if (show_prereq && HasPrereqs(node->rule)) {
    text = ConcatN(text, "(", -1, true);
    text = ConcatN(text, NameOf(node->rule->prereqs->cell), -1, true);
    text = ConcatN(text, ")", -1, true);
  }
  if (index == 0) return text;
  Trace(stderr, "%2d. %s\n", index, text);
  FreeStr(text);
  return nullptr;
}

namespace {

// What a rule's pattern holds, counted once: the names of rules and their
// prerequisite patterns are names of the target table, which stay where
// they are and never change, so their address is their key.
struct PatternFacts {
  const char* text = nullptr;
  int dots = 0;
  int percents = 0;
  bool macro = false;
  // The SuffixSet hash of the suffix of every name the pattern makes, when
  // a "." after its last % fixes the suffix.
  bool suffix_fixed = false;
  uint32_t suffix_hash = 0;
};
PatternFacts KnownFacts[1024];

const PatternFacts& FactsOf(const char* text) {
  size_t key = (reinterpret_cast<uintptr_t>(text) * 0x9E3779B97F4A7C15ull) >> 54;
  PatternFacts& f = KnownFacts[key];
  if (f.text == text) return f;
  f = PatternFacts();
  f.text = text;
  const char* last_percent = nullptr;
  const char* last_dot = nullptr;
  for (const char* p = text; *p; ++p) {
    if (*p == '.') {
      ++f.dots;
      last_dot = p;
    } else if (*p == '%') {
      ++f.percents;
      last_percent = p;
    } else if (*p == '$') {
      f.macro = true;
    }
  }
  if (last_dot != nullptr && last_dot > last_percent) {
    unsigned dots = 0;
    f.suffix_fixed = true;
    f.suffix_hash = SuffixSet::SuffixHash(last_dot, &dots);
  }
  return f;
}

// A candidate name, built in place when it is short and needs no
// expansion: most candidates are let go at once, and cost no allocation.
class Candidate {
 public:
  Candidate() = default;
  Candidate(const Candidate&) = delete;
  Candidate& operator=(const Candidate&) = delete;
  ~Candidate() { FreeStr(owned_); }

  // Builds the name of pattern with stem in place of each %.
  void BuildPlain(const char* pattern, const char* stem, size_t stem_len) {
    size_t len = 0;
    for (const char* p = pattern; *p; ++p) len += *p == '%' ? stem_len : 1;
    char* out = local_;
    if (len >= sizeof local_) out = owned_ = NewStr(len);
    text_ = out;
    for (const char* p = pattern; *p; ++p) {
      if (*p != '%') {
        *out++ = *p;
      } else if (stem_len != 0) {
        std::memcpy(out, stem, stem_len);
        out += stem_len;
      }
    }
    *out = 0;
    length_ = len;
  }
  // Takes a name built elsewhere.
  void Own(char* text) {
    FreeStr(owned_);
    owned_ = text;
    text_ = text;
    length_ = std::strlen(text);
  }
  const char* text() const { return text_; }
  size_t length() const { return length_; }
  // The name as a string of its own, for the caller to keep.
  char* Release() {
    char* kept = owned_ != nullptr ? owned_ : DupStr(text_);
    owned_ = nullptr;
    text_ = nullptr;
    return kept;
  }

 private:
  char local_[128];
  char* owned_ = nullptr;
  const char* text_ = nullptr;
  size_t length_ = 0;
};

// What a rule instance's pattern gives for one node, worked out before the
// instance is tried: most instances are over the node's dot budget.
struct Instance {
  const char* pattern = nullptr;  // the prerequisite pattern; null for a rule without
  PatternFacts facts;             // the pattern's counts (a copy: a later look-up may
                                  // take the same place of the table)
  int limit = 0;                  // the most dots a candidate may have
  bool plain = false;             // neither pattern nor stem refers to a macro
};

// Counts the stem's dots and marks of a match, once.
void CountStem(PercentMatch* m) {
  if (m->stem_dots >= 0) return;
  int dots = 0;
  bool macro = false;
  bool percent = false;
  for (uint32_t i = 0; i < m->stem_length; ++i) {
    if (m->stem_at[i] == '.') ++dots;
    if (m->stem_at[i] == '$') macro = true;
    if (m->stem_at[i] == '%') percent = true;
  }
  m->stem_percent = percent ? 1 : 0;
  m->stem_dots = dots;
  m->stem_macro = macro ? 1 : 0;
}

// The rule names of a node's instances repeat (every instance of a %-target
// has its name): the dots of the last one are kept.
struct RuleDots {
  const char* name = nullptr;
  int dots = 0;
};

// Fills in what rule gives for node and m; true when its candidate is over
// the budget anyway (without a macro reference the candidate's dots are
// known before it is built, so such a candidate costs no string).
bool OverBudget(const InferenceNode* node, const PercentMatch* m, const TargetCell* rule,
                RuleDots* rule_dots, Instance* inst) {
  inst->pattern = HasPrereqs(rule) ? NameOf(rule->prereqs->cell) : nullptr;
  if (inst->pattern == nullptr) return false;
  inst->facts = FactsOf(inst->pattern);
  const char* name = NameOf(rule);
  if (rule_dots->name != name) {
    rule_dots->name = name;
    rule_dots->dots = FactsOf(name).dots;
  }
  int extra = inst->facts.dots - rule_dots->dots;
  inst->limit = node->budget + (extra < 0 ? 0 : extra);
  inst->plain = !inst->facts.macro && !m->stem_macro;
  return inst->plain && static_cast<int64_t>(inst->facts.dots) +
                                int64_t{inst->facts.percents} * m->stem_dots >
                            inst->limit;
}

// One rule instance tried on a node: its candidate becomes a result when the
// file exists, has a recipe or is not needed (a rule without prerequisites),
// else a node of the next level unless that is not wanted.
void TryInstance(InferenceNode* node, PercentMatch* m, TargetCell* rule, const Instance& inst,
                 InferenceNode** results, InferenceNode** next_level) {
  const char* pattern = inst.pattern;
  const PatternFacts& facts = inst.facts;
  Candidate candidate;
  if (pattern != nullptr) {
    int limit = inst.limit;
    bool plain = inst.plain;
    if (plain)
      candidate.BuildPlain(pattern, m->stem_at, m->stem_length);
    else
      candidate.Own(BuildPrereqName(node->name, pattern, PercentStem(m)));
    // A plain candidate's dots were counted above.
    if (std::strcmp(candidate.text(), node->name) == 0 ||
        (!plain && CountDots(candidate.text()) > limit))
      return;
    // A name that no file can have is never found; it is still tried once
    // (a rule without prerequisites may make it), but nothing is searched
    // beyond it unless a rule of its own names it. So a rule that lengthens
    // the name (% : %.Z) ends there however large PREP is.
    if (candidate.length() > NAME_MAX && !FileNameFits(candidate.text()) &&
        !FileNameFits(node->name) && FindTargetCell(candidate.text()) == nullptr)
      return;
  }

  bool has_recipe = false;
  bool exists = false;
  char* dir = nullptr;
  int pushed = 0;
  // No target has a name of the candidate's suffix (most candidates of a
  // large makefile): it is no target either.
  bool may_be_target = true;
  if (pattern != nullptr && !facts.macro && !m->stem_macro && !m->stem_percent) {
    // A plain candidate's dots are those of the pattern and its stems.
    unsigned dots = static_cast<unsigned>(facts.dots + facts.percents * m->stem_dots);
    unsigned bit = facts.suffix_fixed ? SuffixSet::Bit(facts.suffix_hash, dots)
                                      : SuffixSet::BitOf(candidate.text());
    may_be_target = TargetTable.index.suffixes.HasBit(bit);
  }
  TargetCell* known =
      pattern != nullptr && may_be_target ? FindTargetCell(candidate.text()) : nullptr;
  if (pattern != nullptr && known == nullptr) {
    // Nothing is known of the name: only its file is looked for.
    if (Verbosity & VERBOSE_INFER)
      Trace(stdout, "Trying prerequisite [%s] for [%s]\n", candidate.text(), node->name);
    exists = SearchName(candidate.text()) != 0;
  } else if (known != nullptr) {
    // A known cell lends the search its directory, state and time stamp;
    // the search works on a copy and leaves the cell itself alone.
    TargetCell scratch = *known;
    has_recipe = HasRecipe(known);
    if (scratch.setdir != nullptr) {
      pushed = EnterTargetDir(scratch.setdir, candidate.text(), true);
      if (pushed == 0) return;
      dir = DupStr(Pwd);
    }
    if (Verbosity & VERBOSE_INFER)
      Trace(stdout, "Trying prerequisite [%s] for [%s]\n", candidate.text(), node->name);
    if (!(scratch.state & STATE_TIME_KNOWN)) LocateTarget(&scratch, 0, 0);
    exists = scratch.time != 0;
  }

  bool noinfer = (GlobalAttributes & ATTR_NOINFER) ||
                 (HasPrereqs(rule) && (rule->prereqs->cell->attrs & ATTR_NOINFER));
  InferenceNode** list = nullptr;
  if (exists || has_recipe || pattern == nullptr)
    list = results;
  else if (!noinfer && *results == nullptr)
    list = next_level;
  // A node of the next level is matched (and its matches pruned) as it is
  // made: one that no %-target would expand is not made at all. Its share
  // of the search is counted all the same.
  PercentMatch* matches = nullptr;
  bool prematched = false;
  if (list == next_level && list != nullptr && dir == nullptr && pattern != nullptr) {
    matches = PruneMatches(inst.plain && inst.facts.percents == 1
                               ? MatchPatternName(candidate.text(), candidate.length(), pattern)
                               : MatchPercentTargetSpans(candidate.text()),
                           node);
    SearchBytes += kLevelShare;  // the level of the new node, which holds no matches yet
    if (matches == nullptr) {
      SearchBytes += kRecordShare + candidate.length();
      list = nullptr;
    }
    prematched = true;
  }
  if (list != nullptr) {
    InferenceNode* n = NewNode();
    n->rule = rule;
    n->match = m;
    n->up = node;
    n->budget = node->budget;
    if (pattern != nullptr) {
      SearchBytes += candidate.length();
      const char* was = candidate.text();
      n->name = candidate.Release();
      // The stems were spans of the candidate where it was built.
      for (PercentMatch* r = matches; r != nullptr; r = r->next)
        if (r->stem_at != nullptr) r->stem_at = n->name + (r->stem_at - was);
    }
    n->matches = matches;
    n->prematched = prematched ? 1 : 0;
    n->dir = dir;
    dir = nullptr;
    n->parent = node;
    n->may_infer = (TransitiveClosure || !noinfer) ? 1 : 0;
    n->exists = exists ? 1 : 0;
    n->next = *list;
    *list = n;
  }
  if (pushed != 0) LeaveTargetDir(false);
  FreeStr(dir);
}

// The %-target that heads the .UPDATEALL %-rule group of member, or null
// when member heads its own rules.
TargetCell* GroupHead(const TargetCell* member) {
  const TargetCell* rule = member->representative;
  if (rule == nullptr || rule == member || rule->entry == member->entry) return nullptr;
  TargetCell* head = rule->entry->cell;
  return head != nullptr && (head->state & STATE_MULTI_RULE) ? head : nullptr;
}

bool InGroup(const TargetCell* rule, const TargetCell* member) {
  for (const PrereqLink* l = rule->members.next; l != nullptr; l = l->next)
    if (l->cell == member) return true;
  return false;
}

}  // namespace

InferenceNode* ExpandNode(InferenceNode* node, InferenceNode** next_level) {
  InferenceNode* results = nullptr;
  PercentMatch* matches =
      node->prematched ? node->matches : PruneMatches(MatchPercentTargetSpans(node->name), node);
  if (matches == nullptr) return nullptr;
  node->matches = matches;
  for (const PercentMatch* m = matches; m != nullptr; m = m->next)
    SearchBytes += kRecordShare + m->stem_length;

  RuleDots rule_dots;
  Instance inst;
  auto attempt = [&](PercentMatch* m, TargetCell* rule) {
    if (!OverBudget(node, m, rule, &rule_dots, &inst))
      TryInstance(node, m, rule, inst, &results, next_level);
  };
  for (PercentMatch* m = matches; m != nullptr; m = m->next) {
    TargetCell* target = m->target;
    CountStem(m);
    // A %-target holds its rule instances as prerequisites; one that is no
    // container is its own single instance.
    if (target->state & STATE_MULTI_RULE) {
      for (PrereqLink* l = target->prereqs; l != nullptr; l = l->next) attempt(m, l->cell);
    } else if (TargetCell* head = GroupHead(target); head != nullptr) {
      // A later member of an .UPDATEALL %-rule group (%.h in %.c %.h
      // .UPDATEALL : %.y) has no rules of its own: it is made by the rules
      // of its group.
      for (PrereqLink* l = head->prereqs; l != nullptr; l = l->next)
        if (InGroup(l->cell, target)) attempt(m, l->cell);
    } else {
      attempt(m, target);
    }
  }
  return results;
}

void ResetInference() {
  for (PatternFacts& f : KnownFacts) f = PatternFacts();
}

void InferTarget(TargetCell* target) {
  if (target->attrs & ATTR_NOINFER) return;

  InferenceNode* root = NewNode();
  root->name = DupStr(NameOf(target));
  int budget = CountDots(root->name) + Prep;
  if (budget == 0) budget = 1;
  root->budget = static_cast<int16_t>(budget > 32767 ? 32767 : budget);
  root->may_infer = 0;

  InferenceNode* results = nullptr;
  InferenceNode** results_tail = &results;
  InferenceNode* level = root;
  for (;;) {
    // A chain that PREP lets grow long takes a while: an interrupt is acted
    // on between its levels.
    CheckSignals();
    InferenceNode* next_level = nullptr;
    for (InferenceNode* n = level; n != nullptr; n = n->next) {
      int pushed = n->dir != nullptr ? EnterTargetDir(n->dir, n->name, false) : 0;
      InferenceNode* found = ExpandNode(n, &next_level);
      *results_tail = found;
      while (*results_tail != nullptr) results_tail = &(*results_tail)->next;
      if (pushed != 0) LeaveTargetDir(false);
      if (SearchBytes > (kSearchLimitMiB << 20)) {
        // Nothing is inferred: a file that exists is taken as it is, one that
        // does not is reported as one that cannot be made.
        FreeNodes();
        ReportWarning("Inference for `%s' stopped: its search passed %zu MiB (PREP is %d)",
                      NameOf(target), kSearchLimitMiB, static_cast<int>(Prep));
        return;
      }
    }
    if (results != nullptr) break;
    level = next_level;
    if (!TransitiveClosure || level == nullptr) {
      FreeNodes();
      return;
    }
  }

  InferenceNode* ambiguous = nullptr;
  InferenceNode* chosen = Choose(results, &ambiguous);
  if (chosen == nullptr) {
    KeepGoing = true;
    ReportError("Ambiguous inference chains for target '%s'", NameOf(target));
    int number = 1;
    for (InferenceNode* n = ambiguous; n != nullptr; n = n->next)
      (void)FormatChain(n, true, number++);
    ReportFatal("resolve ambiguity before proceeding.");
    FreeNodes();
    return;
  }

  if (Verbosity & VERBOSE_INFER) {
    char* text = FormatChain(chosen, true, 0);
    Trace(stdout, "Inferring prerequistes and recipes using:\n");
    Trace(stdout, "... %s\n", text);
    FreeStr(text);
  }
  ApplyChain(target, chosen);
  FreeNodes();
}
