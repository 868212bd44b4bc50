#include "make/update.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/config.h"
#include "core/diag.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/symbols.h"
#include "core/targets.h"
#include "core/tokenizer.h"
#include "expand/expand.h"
#include "infer/infer.h"
#include "infer/paths.h"
#include "infer/search.h"
#include "make/child.h"
#include "make/depfile.h"
#include "make/explain.h"
#include "make/jobs.h"
#include "make/progress.h"
#include "make/recipe.h"
#include "make/setdir.h"
#include "make/state.h"
#include "reader/macro_stmt.h"
#include "sys/filetime.h"
#include "sys/jobserver.h"
#include "sys/os.h"
#include "sys/tempfile.h"

bool MakingMakefile = false;

namespace {

// How many makes have reached their end; MakeRoot stops repeating when a
// pass moved nothing.
uint64_t VisitCount = 0;

// The prerequisite being made for a link that a compiler's dependency file
// added: if it is missing and cannot be made, it does not stop the run.
const TargetCell* MissingDependency = nullptr;
TargetCell* RemoveCell = nullptr;

enum MacroSlot { kAt, kLibrary, kNewer, kInferred, kAll, kInferredNewer, kStem, kMacroCount };

// What the make of a target keeps between passes while its prerequisites or
// its recipe are still running. A run of one process at a time finishes
// every make in one call and keeps it in the frame alone.
struct Progress {
  TargetCell* context_in = nullptr;   // the context it is made in
  bool prepared = false;              // inference and the time stamps are done
  bool scanning = false;                // frontier is set
  PrereqLink* frontier = nullptr;       // the first link not entered yet
  PrereqLink* frontier_prev = nullptr;  // the link before it; null at the head
  std::unordered_set<PrereqLink*> pending;  // entered links whose make is in flight
  std::vector<PrereqLink*> moved;           // pending links that moved since the last walk
  TimeStamp latest_seen = kStampsPerSecond;  // the newest prerequisite made so far (floor 1 s)
  bool decided = false;  // out_of_date holds the decision
  bool out_of_date = false;
  Job* job = nullptr;   // its recipe, once started
  bool failed = false;  // its recipe failed for real: it is never completed
  bool dirty = true;    // something it waits for has moved: walk it again
  bool starved = false;  // it is on the Starved list
  // The makes that wait for this one in the same context, by the link that
  // names it; they walk it again when it moves.
  std::unordered_map<TargetCell*, std::vector<PrereqLink*>> waiters;
  // Makes in another context that wait for it to be complete.
  std::unordered_map<TargetCell*, std::vector<PrereqLink*>> later;
};

// Makes in flight, by the cell being made; a make leaves the table when
// its target is complete.
std::unordered_map<TargetCell*, Progress> InFlight;
// Makes whose walk stopped because no process slot was free, oldest first.
std::deque<TargetCell*> Starved;
// The cells whose make is on the call stack, innermost last.
std::vector<TargetCell*> WalkStack;
// Set when a job could not start for want of a job-server token.
bool WantToken = false;
// For each make on the walk stack: whether a make further up still has
// prerequisites after the current one that are not made (or may not be).
std::vector<char> MoreAbove;
// What the next MakeTarget call pushes on MoreAbove, and the link it is
// made through.
bool MoreForNext = false;
PrereqLink* LinkForNext = nullptr;
// Set when a mark reached a make on the walk stack other than the innermost:
// the walk must unwind for it to be seen.
bool DirtyElsewhere = false;

// The state of one MakeTarget call, kept together so that every way out
// goes through the same clean-up.
struct MakeFrame {
  TargetCell* cell = nullptr;
  TargetCell* context = nullptr;
  TargetCell* context_in = nullptr;
  int pushes = 0;
  MakeResult result = MakeResult::kDone;
  bool ignore = false;
  SymbolEntry* macros[kMacroCount] = {};
  Progress* progress = nullptr;  // the table's entry, or own below
  Progress own;
};

// The name lists of a target's prerequisites, for its automatic macros.
struct PrereqNames {
  TimeStamp newest = kStampsPerSecond;  // the floor, 1 s, that messages print as 1
  std::string all, newer, inferred, inferred_newer;
};

MakeResult Combine(MakeResult a, MakeResult b) {
  if (a == MakeResult::kStop || b == MakeResult::kStop) return MakeResult::kStop;
  if (a == MakeResult::kRunning || b == MakeResult::kRunning) return MakeResult::kRunning;
  return MakeResult::kDone;
}

constexpr uint16_t kRevisitFlags = STATE_MADE | STATE_VISITED | STATE_TIME_KNOWN;

void AppendName(std::string& list, const char* name) {
  if (name == nullptr || *name == 0) return;
  if (!list.empty()) list += ' ';
  list += name;
}

SymbolEntry* DefineList(const char* name, std::string& list, uint16_t flags) {
  return DefineMacro(name, list.empty() ? nullptr : list.data(), flags);
}

bool HasDollarPrereq(const TargetCell* cell) {
  for (PrereqLink* l = cell->prereqs; l != nullptr; l = l->next)
    if (l->cell != nullptr && std::strchr(l->cell->entry->name, '$') != nullptr) return true;
  return false;
}

// An entry is this target's own push when it shadows an entry of the same
// name and no target being made pushed it already; a statement that was
// refused or changed nothing pushes nothing.
bool IsFreshPush(SymbolEntry* e) {
  if (e == nullptr || e->pushed) return false;
  SymbolEntry* below = e->next;
  return below != nullptr && below->hash == e->hash && std::strcmp(below->name, e->name) == 0;
}

void PushConditionalMacros(TargetCell* m) {
  m->pushed_macros = nullptr;
  // The list holds the newest text first; the texts are applied in the
  // order the makefile gave them, so that a later definition wins and
  // "+=" appends to what came before it.
  std::vector<StringItem*> texts;
  for (StringItem* t = m->cond_macros; t != nullptr; t = t->next) texts.push_back(t);
  for (auto it = texts.rbegin(); it != texts.rend(); ++it) {
    StringItem* t = *it;
    char* line = DupStr(t->text ? t->text : "");
    if (TryMacroStatement(line, MACRO_PUSH | MACRO_QUIET) != 0) {
      SymbolEntry* e = LastMacroName != nullptr
                           ? FindSymbol(MacroTable, LastMacroName, nullptr, nullptr)
                           : nullptr;
      if (IsFreshPush(e)) {
        e->next_pushed = m->pushed_macros;
        m->pushed_macros = e;
        e->pushed = true;
      }
    } else {
      ReportError("Invalid conditional macro expression [%s]", t->text ? t->text : "");
    }
    FreeStr(line);
  }
}

void PopConditionalMacros(TargetCell* m) {
  for (SymbolEntry* e = m->pushed_macros; e != nullptr;) {
    SymbolEntry* next = e->next_pushed;
    (void)PopMacroEntry(e);
    e->pushed = false;
    FreeStr(e->name);
    FreeStr(e->value);
    delete e;
    e = next;
  }
  m->pushed_macros = nullptr;
}

// How many links of a prerequisite list hold each cell: the duplicate check
// of dynamic prerequisites, which must not walk a list of thousands for
// every name.
using CellCounts = std::unordered_map<const TargetCell*, int>;

void CountCells(const TargetCell* target, CellCounts& present) {
  present.clear();
  for (const PrereqLink* l = target->prereqs; l != nullptr; l = l->next)
    if (l->cell != nullptr) ++present[l->cell];
}

void Uncount(CellCounts& present, const TargetCell* c) {
  auto it = present.find(c);
  if (it != present.end() && --it->second <= 0) present.erase(it);
}

// SpliceDynamicPrereq with the counts of target's list at hand; keeps them
// up to date.
PrereqLink* SpliceNames(TargetCell* target, PrereqLink* link, char* names, CellCounts& present) {
  TargetCell* old = link->cell;
  const char* blanks = " \t\r\n";
  if (names == nullptr || names[std::strspn(names, blanks)] == 0) {
    // A prerequisite that expands to nothing names no target at all.
    if (old != nullptr) Uncount(present, old);
    link->cell = nullptr;
    link->flags = 0;
    return link;
  }
  if (std::strpbrk(names, blanks) == nullptr) {
    TargetCell* c = MakeTargetCellFor(names);
    if (present.count(c) == 0) {
      link->cell = c;
      ++present[c];
    }
  } else {
    PrereqLink* last_used = nullptr;
    TokenCursor cursor;
    StartTokens(&cursor, names);
    for (;;) {
      char* one = NextToken(&cursor, "", 0);
      if (*one == 0) break;
      TargetCell* c = MakeTargetCellFor(one);
      if (present.count(c) != 0) continue;
      ++present[c];
      if (last_used == nullptr) {
        link->cell = c;
        last_used = link;
      } else {
        PrereqLink* nl = new PrereqLink;
        nl->cell = c;
        nl->flags = LINK_INFERRED;
        nl->next = last_used->next;
        last_used->next = nl;
        last_used = nl;
      }
    }
    RestoreTokens(&cursor);
  }
  if (old != nullptr) Uncount(present, old);
  if (link->cell == old) {
    link->cell = nullptr;
    link->flags = 0;
  }
  InvalidatePrereqIndex(target);
  return link;
}

// Whether cell is made in the directory of its context as it is: its
// .SETDIR is the context's, either the same shared name or the same text as
// the context's own .SETDIR was written. Targets that name one directory
// alike are made in the same place, and the text is not taken again
// relative to the directory it already led to.
bool InContextDir(const TargetCell* cell, const TargetCell* context) {
  if (context == nullptr) return false;
  if (cell->setdir == context->setdir) return true;
  if (cell->setdir == nullptr) return false;
  return context->setdir_as_written != nullptr &&
         std::strcmp(context->setdir_as_written, cell->setdir) == 0;
}

// A '::' target whose rules all name one .SETDIR is one file in that
// directory. The rules leave the target itself without a directory; it is
// given theirs, so that its time is that file's and its parents name it by
// its path. Rules naming different directories leave it where it is.
void AdoptRulesDir(TargetCell* cell) {
  if (!(cell->state & STATE_MULTI_RULE) || (cell->attrs & ATTR_SETDIR)) return;
  const char* dir = nullptr;
  for (PrereqLink* l = cell->prereqs; l != nullptr; l = l->next) {
    const TargetCell* rule = l->cell;
    if (rule == nullptr) continue;
    if (!(rule->attrs & ATTR_SETDIR) || rule->setdir == nullptr) return;
    if (dir == nullptr)
      dir = rule->setdir;
    else if (std::strcmp(dir, rule->setdir) != 0)
      return;
  }
  if (dir == nullptr) return;
  cell->setdir = DupStr(dir);
  cell->attrs |= ATTR_SETDIR;
}

TargetCell* CopyCell(const TargetCell* p) {
  TargetCell* c = new TargetCell(*p);
  c->prereq_index = nullptr;
  c->temp_files = nullptr;
  c->pushed_macros = nullptr;
  c->in_progress = false;
  c->setdir_as_written = nullptr;
  c->members = PrereqLink();
  c->members.cell = c;
  c->state &= static_cast<uint16_t>(~kRevisitFlags);
  return c;
}

// A target without a recipe that counts as made once its prerequisites are.
bool CompletesWithoutRecipe(const TargetCell* cell) {
  return (cell->state & (STATE_NO_RECIPE_NEEDED | STATE_TIME_KNOWN)) ||
         ((cell->attrs & ATTR_REQUESTED) && (cell->state & STATE_RULE_TARGET));
}

// -t: shows and touches the file of one target.
void TouchTarget(TargetCell* m) {
  bool phony = m->attrs & ATTR_PHONY;
  bool shown = (!(GlobalAttributes & ATTR_SILENT) || TraceOnly) && !phony;
  if (shown) {
    if (m->library == nullptr)
      std::printf("touch(%s)", m->file_name);
    else if (m->attrs & ATTR_SYMBOL)
      std::printf("touch(%s((%s)))", m->library, m->file_name);
    else
      std::printf("touch(%s(%s))", m->library, m->file_name);
  }
  if (!TraceOnly && !phony) {
    char* symbol = nullptr;
    if (TouchFile(m->file_name, m->library, (m->attrs & ATTR_SYMBOL) ? &symbol : nullptr) != 0)
      std::printf("  not touched - non-existant");
  }
  if (shown) std::printf("\n");
}

TargetCell* Representative(TargetCell* p) {
  return p->representative != nullptr ? p->representative : p;
}

// Marks a make in flight as moved: it is walked again, and so is every make
// waiting for it, through the link that names it. A make on the walk stack
// is only marked: it passes the mark on to its waiters when its walk ends,
// so that a mark costs nothing per level of a deep graph being walked.
void MarkDirty(TargetCell* cell) {
  std::vector<TargetCell*> todo{cell};
  bool origin = true;
  while (!todo.empty()) {
    TargetCell* c = todo.back();
    todo.pop_back();
    auto it = InFlight.find(c);
    if (it == InFlight.end()) continue;
    Progress& pr = it->second;
    bool was_dirty = pr.dirty;
    pr.dirty = true;
    bool on_stack = c->in_progress;
    if (on_stack && !WalkStack.empty() && c != WalkStack.back()) DirtyElsewhere = true;
    // The first make marked tells its waiters every time; one marked
    // because of it only when it was not marked already.
    if (on_stack || (was_dirty && !origin)) {
      origin = false;
      continue;
    }
    origin = false;
    for (auto& [w, links] : pr.waiters) {
      auto wi = InFlight.find(w);
      if (wi == InFlight.end()) continue;
      for (PrereqLink* link : links) wi->second.moved.push_back(link);
      todo.push_back(w);
    }
  }
}

// A make is complete: everything that waits for it is told, but the caller,
// which sees it at once.
void NotifyComplete(Progress& pr, TargetCell* caller) {
  for (auto* table : {&pr.waiters, &pr.later})
    for (auto& [w, links] : *table) {
      auto wi = InFlight.find(w);
      if (wi == InFlight.end() || (w == caller && table == &pr.waiters)) continue;
      for (PrereqLink* link : links) wi->second.moved.push_back(link);
      MarkDirty(w);
    }
}

void AddWaiter(std::unordered_map<TargetCell*, std::vector<PrereqLink*>>& table, TargetCell* w,
               PrereqLink* link) {
  std::vector<PrereqLink*>& links = table[w];
  for (PrereqLink* l : links)
    if (l == link) return;
  links.push_back(link);
}

// Whether a new recipe could start now.
bool SlotFree() { return !JobsStopping() && JobCount() < ProcessSlots(); }

// The walk of f stops here until a slot is free.
void Starve(MakeFrame& f) {
  f.result = Combine(f.result, MakeResult::kRunning);
  if (JobsStopping() || f.progress->starved) return;
  f.progress->starved = true;
  Starved.push_back(f.cell);
}

// Enters the target's .SETDIR directory, unless its context is there already.
void EnterDirectoryStep(MakeFrame& f) {
  TargetCell* cell = f.cell;
  f.macros[kAt] = DefineMacroText("@", cell->file_name, MACRO_QUIET);
  AdoptRulesDir(cell);
  if ((cell->attrs & ATTR_SETDIR) && !InContextDir(cell, f.context)) {
    f.pushes = EnterTargetDir(cell->setdir, cell->entry->name, f.ignore);
    if (f.pushes != 0) f.context = cell;
  }
}

// Finds a recipe (and more prerequisites) by inference for a target without
// one; the rule found may name a directory of its own.
void InferStep(MakeFrame& f) {
  TargetCell* cell = f.cell;
  const char* name = cell->entry->name;
  // A library symbol names no file: nothing is inferred for it.
  if (cell->recipe == nullptr && !(cell->attrs & ATTR_SYMBOL) && !f.progress->prepared) {
    char* setdir_before = cell->setdir;
    if (Verbosity & VERBOSE_MAKE)
      Trace(stdout, "Infering prerequisite(s) and recipe for [%s]\n", name);
    InferTarget(cell);
    if (cell->setdir != setdir_before) {
      if (f.pushes != 0) {
        LeaveTargetDir(false);
        f.pushes = 0;
      }
      f.pushes = EnterTargetDir(cell->setdir, name, f.ignore);
      f.context = cell;
    }
  }

  for (PrereqLink* ml = &cell->members; ml != nullptr; ml = ml->next) {
    TargetCell* m = ml->cell;
    if (f.pushes != 0) {
      // The old text is not freed: inference may share it with a rule.
      if (!(m->attrs & ATTR_SETDIR_INTERNED) && m->setdir != nullptr)
        m->setdir_as_written = m->setdir;
      m->setdir = const_cast<char*>(InternDirName(Pwd));
      m->attrs |= ATTR_SETDIR | ATTR_SETDIR_INTERNED;
    }
    m->made_in = f.context_in;
  }
}

// Reads the time stamps of the target's files and decides whether a target
// without a rule can be made at all. False to stop.
bool ReadTimesStep(MakeFrame& f) {
  TargetCell* cell = f.cell;
  if (!(cell->state & STATE_TIME_KNOWN) && !(cell->attrs & ATTR_PHONY)) {
    TimeStamp saved = cell->time;
    if (cell->parent != nullptr && (cell->parent->state & STATE_MULTI_RULE)) {
      cell->time = cell->parent->time;
      cell->state |= STATE_TIME_KNOWN;
      cell->attrs |= cell->parent->attrs & ATTR_PRECIOUS;
    } else {
      for (PrereqLink* ml = &cell->members; ml != nullptr; ml = ml->next) {
        TargetCell* m = ml->cell;
        LocateTarget(m, 1, 0);
        // A file that existed before this run made it is never removed
        // after a failed recipe.
        if (m->time != 0)
          m->attrs |= ATTR_PRECIOUS;
        else if (m->state & STATE_TAKE_PARENT_TIME)
          m->time = saved;
        if (Verbosity & VERBOSE_MAKE)
          Trace(stdout, "Time stamp of [%s] is %ld\n", m->entry->name, StampSeconds(m->time));
      }
    }
  }

  if (!(cell->state & STATE_HAS_RULE) && cell->time == 0) {
    if (MakingMakefile) {
      f.result = MakeResult::kStop;
      return false;
    }
    if (cell->prereqs != nullptr || (Augmake != nullptr && (cell->state & STATE_RULE_TARGET))) {
      cell->state |= STATE_NO_RECIPE_NEEDED;
    } else if (cell == MissingDependency) {
      // A header that a compiler's dependency file names but that is gone
      // and cannot be made: it counts as just changed, so the objects that
      // read it are made again (which writes their dependency files anew).
      cell->time = kMissingDependencyTime;
      cell->state |= STATE_TIME_KNOWN | STATE_MADE | STATE_VISITED;
      ++VisitCount;
      return false;
    } else {
      ReportFatal("`%s' not found, and can't be made", cell->entry->name);
      return false;
    }
  }
  if (cell->stem == nullptr) cell->stem = DupStr("$(@:db)");
  if (cell->orig_prereqs == nullptr && HasDollarPrereq(cell))
    cell->orig_prereqs = CopyPrereqList(cell->prereqs);
  return true;
}

// Whether a prerequisite after link may still need making: looks at a few
// links and assumes so beyond them.
bool MoreAfter(const PrereqLink* link) {
  int looked = 0;
  for (const PrereqLink* l = link->next; l != nullptr; l = l->next) {
    if (++looked > 8) return true;
    if (l->cell != nullptr && !(l->cell->state & STATE_MADE) &&
        InFlight.count(Representative(l->cell)) == 0)
      return true;
  }
  return false;
}

// Makes one prerequisite that is a concrete target: sets what it inherits
// from its parent and calls MakeTarget. Returns its result; *made tells
// whether the prerequisite is made now.
MakeResult EnterPrereq(MakeFrame& f, PrereqLink* link, TimeStamp latest_seen, bool* made) {
  TargetCell* cell = f.cell;
  TargetCell* p = link->cell;
  if (cell->attrs & ATTR_LIBRARY) {
    p->attrs |= ATTR_LIBRARY_MEMBER;
    // A copy: the library's own name may be rewritten and freed later.
    if (p->library == nullptr || cell->file_name == nullptr ||
        std::strcmp(p->library, cell->file_name) != 0)
      p->library = DupStr(cell->file_name);
  }
  if ((p->state & STATE_TAKE_PARENT_TIME) && !(p->state & STATE_TIME_KNOWN) &&
      cell->time >= latest_seen)
    p->time = cell->time;
  p->state |= cell->state & (STATE_INTERMEDIATE | STATE_TAKE_PARENT_TIME);
  if ((cell->state & STATE_MULTI_RULE) && (cell->attrs & ATTR_REQUESTED))
    p->attrs |= ATTR_REQUESTED;
  p->parent = cell;
  if (JobsEnabled()) {
    MoreForNext = (!MoreAbove.empty() && MoreAbove.back()) || MoreAfter(link);
    LinkForNext = link;
  }
  const TargetCell* outer_missing = MissingDependency;
  MissingDependency = (link->flags & LINK_DEPFILE) ? p : nullptr;
  MakeResult r = MakeTarget(p, f.context);
  MissingDependency = outer_missing;
  if (cell->attrs & ATTR_LIBRARY) p->attrs &= ~ATTR_LIBRARY_MEMBER;
  *made = (p->state & STATE_MADE) != 0;
  return r;
}

// A prerequisite already visited: made as it is (true), or to be made
// again in this context (false; the link may then hold a fresh copy).
bool RevisitedMade(MakeFrame& f, PrereqLink* link, CellCounts& present, bool counted) {
  TargetCell* p = link->cell;
  if (RevisitTarget(p, link, f.context) == 0) return true;
  if (link->cell != p) {
    InvalidatePrereqIndex(f.cell);
    if (counted) {
      Uncount(present, p);
      ++present[link->cell];
    }
  }
  return false;
}

// Walks again the prerequisites in flight that have moved since the last
// walk. False to stop.
bool RewalkMoved(MakeFrame& f, CellCounts& present, bool counted) {
  Progress& pr = *f.progress;
  std::vector<PrereqLink*> moved;
  moved.swap(pr.moved);
  for (PrereqLink* link : moved) {
    if (pr.pending.count(link) == 0) continue;
    TargetCell* p = link->cell;
    bool made = false;
    if (!(p->state & STATE_VISITED) || !RevisitedMade(f, link, present, counted)) {
      MakeResult r = EnterPrereq(f, link, pr.latest_seen, &made);
      f.result = Combine(f.result, r);
      if (r == MakeResult::kStop) return false;
    } else if (!(p->state & STATE_MADE)) {
      return false;
    } else {
      made = true;
    }
    if (made) {
      pr.pending.erase(link);
      if (link->cell->time > pr.latest_seen) pr.latest_seen = link->cell->time;
    }
  }
  return true;
}

// One walk of the prerequisites: those in flight that moved, then the ones
// not entered yet, in order. True when all are made.
bool ScanPrerequisites(MakeFrame& f) {
  TargetCell* cell = f.cell;
  const char* name = cell->entry->name;
  Progress& pr = *f.progress;
  bool jobs = JobsEnabled();
  CellCounts present;  // counted at the first dynamic prerequisite
  bool counted = false;
  if (pr.scanning && !RewalkMoved(f, present, counted)) return false;
  bool seq = ((cell->attrs | GlobalAttributes) & ATTR_SEQUENTIAL) != 0;
  // A sequential make enters nothing new while one of its prerequisites is
  // in flight.
  bool stopped = seq && !pr.pending.empty();
  PrereqLink* prev = pr.scanning ? pr.frontier_prev : nullptr;
  PrereqLink* link = pr.scanning ? pr.frontier : cell->prereqs;
  PrereqLink* next = nullptr;
  for (; link != nullptr && !stopped; link = next) {
    next = link->next;
    TargetCell* p = link->cell;
    if (p->state & STATE_VISITED) {
      if (RevisitedMade(f, link, present, counted)) {
        if (!(p->state & STATE_MADE)) return false;
        if (p->time > pr.latest_seen) pr.latest_seen = p->time;
        prev = link;
        continue;
      }
      p = link->cell;
    }
    if (jobs && InFlight.count(Representative(p)) == 0 && !SlotFree()) {
      // Nothing new starts without a free slot; the walk comes back here.
      Starve(f);
      break;
    }

    for (int depth = 0; p != nullptr && std::strchr(p->entry->name, '$') != nullptr;) {
      if (depth > DynamicNestingLevel) {
        ReportFatal("Dynamic Macro nesting level exceeded [%s]", name);
        return false;
      }
      ++depth;
      // The make of an earlier prerequisite ended by clearing $@: the name
      // is expanded with this target's own.
      f.macros[kAt] = DefineMacroText("@", cell->file_name, MACRO_QUIET);
      char* x = ExpandText(p->entry->name);
      if (std::strcmp(x, name) == 0) {
        ReportFatal("Detected circular dynamic dependency; generated '%s'", x);
        FreeStr(x);
        return false;
      }
      if (!counted) {
        CountCells(cell, present);
        counted = true;
      }
      link = SpliceNames(cell, link, x, present);
      FreeStr(x);
      p = link->cell;
      if (p != nullptr) next = link->next;
    }
    if (p == nullptr) {
      // The expansion named nothing new: the link goes, its neighbours
      // are joined.
      if (prev != nullptr)
        prev->next = next;
      else
        cell->prereqs = next;
      delete link;
      InvalidatePrereqIndex(cell);
      continue;
    }

    bool made = false;
    MakeResult r = EnterPrereq(f, link, pr.latest_seen, &made);
    f.result = Combine(f.result, r);
    if (r == MakeResult::kStop) return false;
    if (link->cell->time > pr.latest_seen) pr.latest_seen = link->cell->time;
    if (!made) {
      pr.pending.insert(link);
      if (seq) stopped = true;
    }
    prev = link;
  }
  pr.scanning = true;
  pr.frontier = link;
  pr.frontier_prev = prev;
  bool all_made = pr.pending.empty() && link == nullptr;
  if (!all_made && f.result == MakeResult::kDone) f.result = MakeResult::kRunning;
  return all_made && f.result != MakeResult::kStop;
}

// Whether the make of f may wait here for a command to end instead of
// handing back to its parents: nothing else could start meanwhile, either
// for want of a slot or because nothing above has more to make.
bool MayWaitHere() {
  if (!JobsEnabled() || JobCount() == 0 || DirtyElsewhere) return false;
  bool more_above = !MoreAbove.empty() && MoreAbove.back();
  return !SlotFree() || WantToken || (!more_above && Starved.empty());
}

// Tells the status line how many targets are known to be still waiting:
// the makes in flight that run no command, and the prerequisites after each
// one's frontier that are neither made nor in flight. Counted at most a few
// times a second, and only while the line is shown.
std::chrono::steady_clock::time_point LastToGoCount;
void NoteToGo() {
  if (!ProgressActive()) return;
  auto now = std::chrono::steady_clock::now();
  if (now - LastToGoCount < std::chrono::milliseconds(200)) return;
  LastToGoCount = now;
  int64_t waiting = 0;
  size_t looked = 0;
  for (auto& [cell, pr] : InFlight) {
    if (pr.job == nullptr && cell != ROOT_TARGET && cell != TARGETS_TARGET &&
        cell->recipe != nullptr)
      ++waiting;
    for (PrereqLink* l = pr.scanning ? pr.frontier : cell->prereqs;
         l != nullptr && looked < 1000000; l = l->next, ++looked) {
      TargetCell* c = l->cell;
      if (c != nullptr && !(c->state & STATE_MADE) && InFlight.count(c) == 0) ++waiting;
    }
  }
  ProgressToGo(waiting);
}

// Makes the prerequisites, from the first one not known to be made. True
// when all of them are made; false to stop, or while some are in flight
// (f.result then says which). While only this make's own prerequisites can
// move, it waits for their commands here: a deep graph is not walked from
// the top again for every command that ends.
bool MakePrerequisitesStep(MakeFrame& f) {
  TargetCell* cell = f.cell;
  f.macros[kAt] = DefineMacroText("@", cell->file_name, MACRO_QUIET);
  for (PrereqLink* ml = &cell->members; ml != nullptr; ml = ml->next)
    if (ml->cell->cond_macros != nullptr) PushConditionalMacros(ml->cell);
  if (!f.progress->scanning) ReadDependencyFile(cell);
  for (;;) {
    bool all_made = ScanPrerequisites(f);
    if (all_made || f.result == MakeResult::kStop || !MayWaitHere()) return all_made;
    bool moved = false;
    while (!moved) {
      bool want = WantToken;
      WantToken = false;
      NoteToGo();
      if (!WaitForJobs(want)) break;
      for (Job* j : RunningJobs())
        if (j->attention) MarkDirty(j->target);
      moved = f.progress->dirty || DirtyElsewhere || JobCount() == 0;
      if (!moved && !MayWaitHere()) break;
    }
    if (!f.progress->dirty || DirtyElsewhere) return false;
    f.progress->dirty = false;
    f.result = MakeResult::kDone;
  }
}

// Collects the newest prerequisite time and the name lists. False when a
// prerequisite is not made; a prerequisite that failed under -k ends the
// make as failed.
bool CollectNamesStep(MakeFrame& f, PrereqNames& n) {
  TargetCell* cell = f.cell;
  bool prereq_failed = false;
  for (PrereqLink* link = cell->prereqs; link != nullptr; link = link->next) {
    TargetCell* p = link->cell;
    if (!(p->state & STATE_MADE)) return false;
    if (p->attrs & ATTR_FAILED) prereq_failed = true;
    const char* name = p->file_name;
    if ((cell->attrs & ATTR_LIBRARY) && p->time < cell->time) {
      char* member = nullptr;
      TimeStamp t = GetFileStamp(name, p->library, (p->attrs & ATTR_SYMBOL) ? &member : nullptr, 0);
      FreeStr(member);
      // A member changed since it was put into the library forces the
      // library to be updated. The archive keeps whole seconds, so the
      // file's time is compared at that resolution.
      if (StampSeconds(p->time) > StampSeconds(t)) p->time = cell->time + 1;
    }
    if (p->time > n.newest) n.newest = p->time;
    bool inferred_link = link->flags & LINK_INFERRED;
    AppendName(n.all, name);
    if (inferred_link) AppendName(n.inferred, name);
    if (p->time > cell->time || ((p->state & STATE_HAS_RULE) && ForceUpdate)) {
      AppendName(n.newer, name);
      if (inferred_link) AppendName(n.inferred_newer, name);
    }
  }

  if (prereq_failed) {
    // Under -k a target whose prerequisite failed is not made: its recipe
    // would only work from missing or stale files.
    if (Verbosity & VERBOSE_MAKE)
      Trace(stdout, "Not making [%s]: a prerequisite failed\n", cell->entry->name);
    for (PrereqLink* ml = &cell->members; ml != nullptr; ml = ml->next) {
      ml->cell->attrs |= ATTR_FAILED;
      ml->cell->state |= STATE_MADE | STATE_VISITED;
    }
    ++VisitCount;
    return false;
  }
  return true;
}

void DefineAutomaticMacrosStep(MakeFrame& f, PrereqNames& n) {
  TargetCell* cell = f.cell;
  f.macros[kAt] = DefineMacroText("@", cell->file_name, MACRO_QUIET);
  f.macros[kLibrary] = DefineMacroText(">", cell->library, MACRO_QUIET | MACRO_FINAL);
  f.macros[kNewer] = DefineList("?", n.newer, MACRO_QUIET | MACRO_FINAL);
  f.macros[kInferred] = DefineList("<", n.inferred, MACRO_QUIET | MACRO_FINAL);
  f.macros[kAll] = DefineList("&", n.all, MACRO_QUIET | MACRO_FINAL);
  f.macros[kInferredNewer] = DefineList("^", n.inferred_newer, MACRO_QUIET | MACRO_FINAL);
  f.macros[kStem] = DefineMacroText("*", cell->stem, MACRO_QUIET);
}

// Decides whether the target is out of date. False to stop (-q found it so).
bool DecideStep(MakeFrame& f, const PrereqNames& n) {
  TargetCell* cell = f.cell;
  Progress& pr = *f.progress;
  if (pr.decided) return true;
  const char* name = cell->entry->name;
  if ((Verbosity & VERBOSE_MAKE) && !(cell->state & STATE_MULTI_RULE)) {
    if (cell->rule_number != 0)
      Trace(stdout, ">>>> Making [%s::{%d}]\n", name, cell->rule_number);
    else
      Trace(stdout, ">>>> Making [%s]\n", name);
  }
  GroupRecipeSlots[1] = cell->recipe;
  bool recipe_changed = StateChanged(cell, GroupRecipeSlots, 3) != 0;
  bool out_of_date =
      recipe_changed || cell->time < n.newest || ((cell->state & STATE_HAS_RULE) && ForceUpdate);
  // The root targets are phony and always look out of date; under -q only
  // the requested targets decide.
  if (CheckOnly && (cell == ROOT_TARGET || cell == TARGETS_TARGET)) out_of_date = false;
  pr.decided = true;
  pr.out_of_date = out_of_date;
  if (!out_of_date) return true;
  // Under -q a target is out of date when making it would run something:
  // one that is completed without a recipe (a group of prerequisites such
  // as "all") is completed as in a real run, and its parents decide.
  if (CheckOnly && !(cell->recipe == nullptr && CompletesWithoutRecipe(cell))) {
    f.result = MakeResult::kStop;
    return false;
  }
  if (Verbosity & VERBOSE_MAKE)
    Trace(stdout, "Updating [%s], (%ld > %ld)\n", name, StampSeconds(n.newest),
          StampSeconds(cell->time));
  if (Verbosity & VERBOSE_WHY) ExplainRemake(cell, recipe_changed);
  return true;
}

// The '!' operator, one process at a time: the recipe runs once for each
// newer prerequisite, with $? naming that one, and the target is completed
// once.
void RunEachNewer(MakeFrame& f, std::string& newer) {
  TargetCell* cell = f.cell;
  SymbolEntry* q = f.macros[kNewer];
  ClearMacroValue(q);
  if (!newer.empty()) {
    CompletionDeferred = true;
    TokenCursor cursor;
    StartTokens(&cursor, newer.data());
    for (;;) {
      char* one = NextToken(&cursor, "", 0);
      if (*one == 0) break;
      ClearMacroValue(q);
      q->value = DupStr(one);
      (void)RunRecipe(cell);
      RemoveTempFiles(cell);
    }
    RestoreTokens(&cursor);
    CompletionDeferred = false;
    // Under -k every name gets its pass even after one failed; what the
    // later passes made of the failed target's file is removed too, so
    // that the next run does not take it for made.
    if (cell->attrs & ATTR_FAILED) RemoveFailedTargetFile(cell);
  }
  UpdateTimeStamp(cell);
  ClearMacroValue(q);
}

// Runs the recipe as a job: starts it, or carries it on after its last
// command ended. True once the recipe is over and the target completed.
bool RunJob(MakeFrame& f, PrereqNames& n) {
  TargetCell* cell = f.cell;
  Progress& pr = *f.progress;
  bool each = cell->state & STATE_EACH_NEWER;
  SymbolEntry* q = f.macros[kNewer];
  Job* job = pr.job;
  if (job == nullptr) {
    if (each && n.newer.empty()) {
      UpdateTimeStamp(cell);
      ClearMacroValue(q);
      return true;
    }
    if (!TakeJobSlot()) {
      if (!JobsStopping() && JobCount() < ProcessSlots()) WantToken = true;
      Starve(f);
      return false;
    }
    job = pr.job = NewJob(cell);
    job->next_line = cell->recipe;
    if (each) {
      TokenCursor cursor;
      StartTokens(&cursor, n.newer.data());
      for (char* one = NextToken(&cursor, "", 0); *one != 0; one = NextToken(&cursor, "", 0))
        job->each.emplace_back(one);
      RestoreTokens(&cursor);
      job->each_next = 1;
    }
  } else if (job->running) {
    f.result = Combine(f.result, MakeResult::kRunning);
    return false;
  }
  job->attention = false;
  for (;;) {
    if (each) {
      ClearMacroValue(q);
      q->value = DupStr(job->each[job->each_next - 1].c_str());
    }
    if (AdvanceRecipe(job)) {
      f.result = Combine(f.result, MakeResult::kRunning);
      return false;
    }
    if (job->failed) break;
    if (!each) break;
    RemoveTempFiles(cell);
    // Under -k a failed pass does not end the loop: every name gets its own.
    if (job->each_next >= job->each.size()) break;
    ++job->each_next;
    job->next_line = cell->recipe;
  }
  job->ended = true;
  bool failed = job->failed;
  DropJob(job);
  pr.job = nullptr;
  if (each) ClearMacroValue(q);
  // What later passes made of a target that failed under -k is removed, so
  // that the next run does not take it for made.
  if (each && !failed && (cell->attrs & ATTR_FAILED)) RemoveFailedTargetFile(cell);
  if (failed) {
    // The run stops once the other commands have ended; this target is not
    // completed, and what waits for it waits for good.
    pr.failed = true;
    f.result = Combine(f.result, MakeResult::kRunning);
    return false;
  }
  UpdateTimeStamp(cell);
  return true;
}

// Brings an out-of-date target up to date: touches it, runs its recipe, or
// completes it without one. False while the recipe runs, or to stop.
bool RunStep(MakeFrame& f, PrereqNames& n) {
  TargetCell* cell = f.cell;
  if (!f.progress->out_of_date) return true;
  if (TouchOnly) {
    // A library stands for its archiver having put the newer members in:
    // their times in the archive are set before the library is touched.
    if ((cell->attrs & ATTR_LIBRARY) && !TraceOnly)
      for (PrereqLink* link = cell->prereqs; link != nullptr; link = link->next)
        if (link->cell->time > cell->time && !(link->cell->attrs & ATTR_SYMBOL))
          (void)TouchMember(BaseName(link->cell->file_name), cell->file_name);
    // Every file of an .UPDATEALL group is touched: the recipe would have
    // made them all.
    for (PrereqLink* ml = &cell->members; ml != nullptr; ml = ml->next) TouchTarget(ml->cell);
    UpdateTimeStamp(cell);
  } else if (cell->recipe != nullptr && JobsEnabled()) {
    return RunJob(f, n);
  } else if (cell->recipe != nullptr && !(cell->state & STATE_EACH_NEWER)) {
    (void)RunRecipe(cell);
  } else if (cell->recipe != nullptr) {
    RunEachNewer(f, n.newer);
  } else if (CompletesWithoutRecipe(cell)) {
    UpdateTimeStamp(cell);
  } else {
    ReportFatal("Don't know how to make `%s'", cell->entry->name);
    return false;
  }
  return true;
}

// The target is finished: marked made and visited, and named for its
// parents by a path from their directory.
void CompleteStep(MakeFrame& f) {
  TargetCell* cell = f.cell;
  bool out_of_date = f.progress->out_of_date;
  for (PrereqLink* ml = &cell->members; ml != nullptr; ml = ml->next) {
    TargetCell* m = ml->cell;
    if (!(m->state & STATE_HAS_RULE) && ForceUpdate) m->time = GetTimeNow();
    if (!out_of_date) {
      m->state |= STATE_MADE;
      if (m->state & STATE_MULTI_RULE)
        for (PrereqLink* l = m->prereqs; l != nullptr; l = l->next)
          m->attrs |= l->cell->attrs & ATTR_UPDATED;
    }
    m->state |= STATE_VISITED;
    if (f.pushes != 0 && m->file_name != nullptr && !IsAbsolutePath(m->file_name)) {
      // Parents see the target by a path from their own directory. An
      // absolute name needs no such path.
      const char* base = f.context_in != nullptr ? f.context_in->setdir : MakeDir;
      char* rel = RelativePath(base, m->setdir);
      char* joined = DupStr(JoinPath(rel, m->file_name));
      FreeStr(rel);
      // The old name is not freed: a member's library may still point at it.
      m->file_name = joined;
      m->attrs |= ATTR_OWNS_FILE_NAME;
    }
  }
  ++VisitCount;
}

// The steps of a make up to the point where the target is finished;
// returning early is a stop or a make left in flight, and the caller cleans
// up either way. Returns true when the target was finished.
bool MakeSteps(MakeFrame& f) {
  EnterDirectoryStep(f);
  InferStep(f);
  if (!f.progress->prepared) {
    if (!ReadTimesStep(f)) return false;
    f.progress->prepared = true;
  }
  if (!MakePrerequisitesStep(f)) return false;
  PrereqNames names;
  if (!CollectNamesStep(f, names)) return false;
  // The automatic macros are read by a recipe that runs, and by the state
  // file's and -vw's look at the recipe before the decision; a target found
  // up to date without either has no use for them.
  bool define_early =
      (StateFileName() != nullptr && *StateFileName() != 0) || (Verbosity & VERBOSE_WHY);
  if (define_early) DefineAutomaticMacrosStep(f, names);
  if (!DecideStep(f, names)) return false;
  if (!define_early && f.progress->out_of_date) DefineAutomaticMacrosStep(f, names);
  if (!RunStep(f, names)) return false;
  CompleteStep(f);
  return true;
}

// Wakes as many of the makes that stopped for want of a slot as there are
// free slots, oldest first; one that cannot start after all goes to the back.
void WakeStarved() {
  int free = ProcessSlots() - JobCount();
  while (free > 0 && !Starved.empty()) {
    TargetCell* c = Starved.front();
    Starved.pop_front();
    auto it = InFlight.find(c);
    if (it == InFlight.end() || !it->second.starved) continue;
    it->second.starved = false;
    MarkDirty(c);
    --free;
  }
}

bool RootDirty() {
  auto it = InFlight.find(ROOT_TARGET);
  return it != InFlight.end() && it->second.dirty;
}

// Makes .ROOT with several process slots: every pass walks the makes that
// moved, and between passes the engine waits for a command to end.
bool MakeRootInJobs() {
  EnableJobs(true);
  for (;;) {
    if (!Starved.empty() && SlotFree() && !WantToken) WakeStarved();
    WantToken = false;
    DirtyElsewhere = false;
    MoreForNext = false;
    uint64_t before = VisitCount;
    MakeResult r = MakeTarget(ROOT_TARGET, nullptr);
    if (r == MakeResult::kStop) {
      AbortJobs(0);
      return false;
    }
    if (ROOT_TARGET->state & STATE_MADE) break;
    // Something became ready while the pass went on: walk again at once.
    if (RootDirty() || (!Starved.empty() && SlotFree() && !WantToken)) continue;
    if (JobCount() == 0) {
      if (JobsStopping()) AbortRun();
      if (VisitCount == before) break;
      continue;
    }
    NoteToGo();
    if (!WaitForJobs(WantToken) && VisitCount == before) break;
    for (Job* j : RunningJobs())
      if (j->attention) MarkDirty(j->target);
  }
  EnableJobs(false);
  InFlight.clear();
  Starved.clear();
  return true;
}

}  // namespace

void ResetMakeState() {
  InFlight.clear();
  Starved.clear();
  WalkStack.clear();
  MoreAbove.clear();
  MoreForNext = DirtyElsewhere = false;
  LinkForNext = nullptr;
  WantToken = false;
  VisitCount = 0;
  RemoveCell = nullptr;
  MakingMakefile = false;
  MissingDependency = nullptr;
  ResetDependencyFiles();
}

int MakeRoot() {
  ReadStateFile();
  FindGroupRecipe(".GROUPPROLOG", &GroupRecipeSlots[0]);
  FindGroupRecipe(".GROUPEPILOG", &GroupRecipeSlots[2]);
  for (TargetCell* c : {ROOT_TARGET, TARGETS_TARGET}) {
    if (c->recipe == nullptr) {
      c->recipe = new RecipeLine;
      c->recipe->text = DupStr("");
    }
  }
  for (PrereqLink* l = TARGETS_TARGET->prereqs; l != nullptr; l = l->next)
    l->cell->attrs |= ATTR_REQUESTED;

  if (ProcessSlots() > 1) {
    // The status line needs grouped output: with one slot commands write
    // straight to the terminal, and a line kept there would mix with them.
    ProgressStart();
    bool done = MakeRootInJobs();
    JobServerReleaseAll();
    if (!done) {
      ProgressEnd();
      return 1;
    }
  } else {
    for (;;) {
      uint64_t before = VisitCount;
      MakeResult r = MakeTarget(ROOT_TARGET, nullptr);
      if (r == MakeResult::kStop) {
        ProgressEnd();
        return 1;
      }
      if (ROOT_TARGET->state & STATE_MADE) break;
      // With one child at a time nothing is left running between passes: a
      // pass that finished no target leaves nothing for another pass to do.
      if (VisitCount == before) break;
    }
  }
  ProgressEnd();

  for (PrereqLink* l = TARGETS_TARGET->prereqs; l != nullptr; l = l->next)
    if (!(l->cell->attrs & (ATTR_UPDATED | ATTR_FAILED)))
      std::printf("`%s' is up to date\n", l->cell->entry->name);
  return FailedContinuing ? 255 : 0;
}

MakeResult MakeTarget(TargetCell* target, TargetCell* context) {
  CheckSignals();
  MakeFrame f;
  f.cell = Representative(target);
  bool jobs = JobsEnabled();
  auto found = jobs ? InFlight.find(f.cell) : InFlight.end();
  if (f.cell != target && found == InFlight.end() && (Verbosity & VERBOSE_MAKE))
    Trace(stdout, "Building .UPDATEALL representative [%s]\n", f.cell->entry->name);
  if (f.cell->in_progress) {
    ReportFatal("Detected circular dependency in graph at [%s]", f.cell->entry->name);
    return MakeResult::kDone;
  }
  PrereqLink* via = LinkForNext;
  LinkForNext = nullptr;
  if (found != InFlight.end()) {
    Progress& pr = found->second;
    // A make in flight elsewhere is waited for until it is complete; one
    // that nothing has moved since its last walk is not walked again.
    if (pr.context_in != context) {
      if (!WalkStack.empty()) AddWaiter(pr.later, WalkStack.back(), via);
      return MakeResult::kRunning;
    }
    if (!WalkStack.empty()) AddWaiter(pr.waiters, WalkStack.back(), via);
    if (!pr.dirty || pr.failed) return MakeResult::kRunning;
    f.progress = &pr;
  } else if (jobs) {
    f.progress = &InFlight[f.cell];
    f.progress->context_in = context;
  } else {
    f.progress = &f.own;
  }
  f.progress->dirty = false;
  f.cell->in_progress = true;
  WalkStack.push_back(f.cell);
  MoreAbove.push_back(MoreForNext);
  MoreForNext = false;
  f.context = context;
  f.context_in = context;
  f.ignore = ((f.cell->attrs | GlobalAttributes) & ATTR_IGNORE) != 0;

  bool finished = MakeSteps(f);

  WalkStack.pop_back();
  MoreAbove.pop_back();
  for (SymbolEntry* e : f.macros) ClearMacroValue(e);
  for (PrereqLink* ml = &f.cell->members; ml != nullptr; ml = ml->next)
    if (ml->cell->pushed_macros != nullptr) PopConditionalMacros(ml->cell);
  for (; f.pushes > 0; --f.pushes) LeaveTargetDir(false);
  f.cell->in_progress = false;
  if (jobs) {
    auto it = InFlight.find(f.cell);
    if (it != InFlight.end()) {
      if (finished || f.result == MakeResult::kStop || (f.cell->state & STATE_MADE)) {
        Progress done = std::move(it->second);
        InFlight.erase(it);
        NotifyComplete(done, WalkStack.empty() ? nullptr : WalkStack.back());
      } else {
        if (!WalkStack.empty()) AddWaiter(it->second.waiters, WalkStack.back(), via);
        if (it->second.dirty) {
          // Marked while it was walked: its waiters are marked now.
          it->second.dirty = false;
          MarkDirty(f.cell);
        }
      }
    }
  }
  return f.result;
}

void RemakeTarget(TargetCell* target) {
  target->state &= static_cast<uint16_t>(~(STATE_MADE | STATE_VISITED));
  target->time = 0;
  // Made in place, also while other recipes run: its caller goes on from
  // what it did.
  bool jobs = JobsEnabled();
  EnableJobs(false);
  (void)MakeTarget(target, target);
  EnableJobs(jobs);
}

int RevisitTarget(TargetCell* p, PrereqLink* link, TargetCell* context) {
  if (RemoveCell == nullptr) {
    // Looked up, never created: without a .REMOVE target no context is it.
    SymbolEntry* e = FindSymbol(TargetTable, ".REMOVE", nullptr, nullptr);
    if (e != nullptr) RemoveCell = e->cell;
  }
  if (RemoveCell != nullptr && context == RemoveCell) return 0;
  if (p->made_in == context && !((p->attrs & ATTR_LIBRARY_MEMBER) && p->library != nullptr))
    return 0;
  if (p->made_in != nullptr && context != nullptr && p->made_in->setdir != nullptr &&
      context->setdir != nullptr && std::strcmp(p->made_in->setdir, context->setdir) == 0)
    return 0;
  if (MaxProcess <= 1) {
    p->state &= static_cast<uint16_t>(~kRevisitFlags);
    return 1;
  }
  // A fresh copy, so that the copy made in this directory and the one made
  // elsewhere can both be in flight. Without a dynamic prerequisite there
  // is no original list, and the copy takes the current one.
  TargetCell* copy = CopyCell(p);
  copy->prereqs = CopyPrereqList(p->orig_prereqs != nullptr ? p->orig_prereqs : p->prereqs);
  PrereqLink** tail = &copy->members.next;
  for (PrereqLink* ml = p->members.next; ml != nullptr; ml = ml->next) {
    TargetCell* mc = CopyCell(ml->cell);
    mc->prereqs = CopyPrereqList(ml->cell->prereqs);
    mc->representative = copy;
    PrereqLink* nl = new PrereqLink;
    nl->cell = mc;
    nl->flags = ml->flags;
    *tail = nl;
    tail = &nl->next;
  }
  link->cell = copy;
  return 1;
}

PrereqLink* CopyPrereqList(PrereqLink* list) {
  PrereqLink* head = nullptr;
  PrereqLink** tail = &head;
  for (PrereqLink* l = list; l != nullptr; l = l->next) {
    PrereqLink* c = new PrereqLink;
    c->cell = l->cell;
    c->flags = l->flags;
    *tail = c;
    tail = &c->next;
  }
  return head;
}

PrereqLink* SpliceDynamicPrereq(TargetCell* target, PrereqLink* link, char* names) {
  CellCounts present;
  CountCells(target, present);
  return SpliceNames(target, link, names, present);
}

void ClearMacroValue(SymbolEntry* entry) {
  if (entry == nullptr) return;
  FreeStr(entry->value);
  entry->value = nullptr;
}
