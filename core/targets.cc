#include "core/targets.h"

#include <cstring>
#include <new>
#include <unordered_map>

#include "core/arena.h"
#include "core/diag.h"
#include "core/strings.h"

bool LibraryMemberMode = false;

// Long prerequisite lists keep a map from their cells to the links holding
// them, so that the duplicate check of AddPrereq does not walk the list. The
// map knows the list by its head and tail; a list changed behind its back is
// re-indexed.
struct PrereqIndex {
  PrereqLink* head = nullptr;
  PrereqLink* tail = nullptr;
  std::unordered_map<TargetCell*, PrereqLink*> links;
  // FlagAllPrereqs: while the list still starts at flagged_head, every link
  // from there to flagged_tail carries the bits in flagged.
  PrereqLink* flagged_head = nullptr;
  PrereqLink* flagged_tail = nullptr;
  uint16_t flagged = 0;
};

namespace {

constexpr size_t kIndexThreshold = 16;

void BuildIndex(TargetCell* target) {
  if (target->prereq_index == nullptr) target->prereq_index = new PrereqIndex;
  PrereqIndex* ix = target->prereq_index;
  *ix = PrereqIndex();
  ix->head = target->prereqs;
  for (PrereqLink* l = target->prereqs; l != nullptr; l = l->next) {
    ix->links.emplace(l->cell, l);  // the first link of a cell is the one found
    ix->tail = l;
  }
}

bool IndexIsCurrent(const TargetCell* target) {
  const PrereqIndex* ix = target->prereq_index;
  return ix != nullptr && ix->head == target->prereqs && ix->tail != nullptr &&
         ix->tail->next == nullptr;
}

PrereqLink* NewLink(TargetCell* cell) {
  PrereqLink* l = new PrereqLink;
  l->cell = cell;
  return l;
}

uint32_t CyclePass = 0;
int CycleDepth = 0;

}  // namespace

TargetCell* MakeTargetCell(char* name) {
  char* open = std::strchr(name, '(');
  size_t len = std::strlen(name);
  if (open != nullptr && open != name && open[-1] != '$' && len > 0 && name[len - 1] == ')' &&
      name + len - 1 > open + 1) {
    char* close = name + len - 1;
    *open = 0;
    *close = 0;
    char* member = open + 1;
    size_t mlen = static_cast<size_t>(close - member);
    // lib((entry)) names a symbol; "()" inside names none and is a plain member.
    bool symbol = mlen >= 3 && member[0] == '(' && member[mlen - 1] == ')';
    TargetCell* lib = MakeTargetCell(name);
    TargetCell* mem;
    if (symbol) {
      member[mlen - 1] = 0;
      mem = MakeTargetCell(member + 1);
      mem->attrs |= ATTR_SYMBOL;
    } else {
      mem = MakeTargetCell(member);
    }
    AddPrereq(lib, mem, false, false);
    lib->attrs |= ATTR_LIBRARY | ATTR_MEMBER_LIBRARY;
    return LibraryMemberMode ? mem : lib;
  }
  SymbolEntry* e = GetSymbol(name, TargetTable, true);
  if (e->cell != nullptr) return e->cell;
  TargetCell* c = new (ArenaAlloc(sizeof(TargetCell))) TargetCell;  // never freed
  c->entry = e;
  e->cell = c;
  c->file_name = e->name;
  c->members.cell = c;
  return c;
}

TargetCell* MakeTargetCellFor(const char* name) {
  char* copy = DupStr(name ? name : "");
  TargetCell* c = MakeTargetCell(copy);
  FreeStr(copy);
  return c;
}

PrereqLink* AddPrereq(TargetCell* target, TargetCell* prereq, bool at_front, bool allow_special) {
  if ((prereq->state & (STATE_META | STATE_NO_PREREQ)) && !allow_special)
    // Returns only while .ERROR is made; the link is then added all the same.
    ReportFatal("Special target [%s] cannot be a prerequisite", prereq->entry->name);
  if (target->prereqs == nullptr) {
    target->prereqs = NewLink(prereq);
    if (target->prereq_index != nullptr) BuildIndex(target);
    return target->prereqs;
  }

  PrereqLink* last = nullptr;
  if (IndexIsCurrent(target)) {
    PrereqIndex* ix = target->prereq_index;
    // A link whose cell was replaced in place no longer holds its old cell.
    if (auto it = ix->links.find(prereq); it != ix->links.end() && it->second->cell == prereq)
      return it->second;
    last = ix->tail;
  } else {
    size_t n = 0;
    for (PrereqLink* l = target->prereqs; l != nullptr; l = l->next, ++n) {
      if (l->cell == prereq) return l;
      last = l;
    }
    if (n >= kIndexThreshold) BuildIndex(target);
  }

  PrereqLink* link = NewLink(prereq);
  if (at_front) {
    link->next = target->prereqs;
    target->prereqs = link;
  } else {
    last->next = link;
  }
  if (PrereqIndex* ix = target->prereq_index; ix != nullptr && target->prereqs != nullptr) {
    if (at_front) {
      if (ix->head == link->next) ix->head = link;
    } else if (ix->tail == last) {
      ix->tail = link;
    }
    ix->links.insert_or_assign(prereq, link);
  }
  return link;
}

void FlagAllPrereqs(TargetCell* target, uint16_t flag) {
  PrereqLink* start = target->prereqs;
  PrereqIndex* ix = IndexIsCurrent(target) ? target->prereq_index : nullptr;
  if (ix != nullptr && ix->flagged_tail != nullptr && ix->flagged_head == target->prereqs &&
      (ix->flagged & flag) == flag)
    start = ix->flagged_tail->next;
  for (PrereqLink* l = start; l != nullptr; l = l->next) l->flags |= flag;
  if (ix != nullptr) {
    ix->flagged_head = target->prereqs;
    ix->flagged_tail = ix->tail;
    ix->flagged = flag;
  }
}

void ClearPrereqs(TargetCell* target) {
  if (target == nullptr) return;
  for (PrereqLink* l = target->prereqs; l != nullptr;) {
    PrereqLink* next = l->next;
    delete l;
    l = next;
  }
  target->prereqs = nullptr;
  InvalidatePrereqIndex(target);
}

void InvalidatePrereqIndex(TargetCell* target) {
  delete target->prereq_index;
  target->prereq_index = nullptr;
}

int CheckCycles(TargetCell* cell, bool report) {
  if (CycleDepth == 0) ++CyclePass;
  if (cell->state & STATE_MARK) {
    if (report) ReportFatal("Detected circular dependency in graph at [%s]", cell->entry->name);
    return 1;
  }
  // A cell whose whole subgraph was searched in this pass without finding a
  // cycle cannot lead to one: a cycle through it would have been met then.
  if (cell->acyclic_pass == CyclePass) return 0;
  struct DepthGuard {
    TargetCell* cell;
    DepthGuard(TargetCell* c) : cell(c) {
      ++CycleDepth;
      cell->state |= STATE_MARK;
    }
    ~DepthGuard() {
      --CycleDepth;
      cell->state &= static_cast<uint16_t>(~STATE_MARK);
    }
  };
  int result = 0;
  {
    DepthGuard guard(cell);
    for (PrereqLink* l = cell->prereqs; l != nullptr && result == 0; l = l->next)
      result = CheckCycles(l->cell, report);
  }
  if (result == 0) cell->acyclic_pass = CyclePass;
  return result;
}

void FreeRecipe(RecipeLine* line) {
  while (line != nullptr) {
    RecipeLine* next = line->next;
    FreeStr(line->text);
    delete line;
    line = next;
  }
}

RecipeLine* AddRecipeLine(const char* text, RecipeLine* previous, bool keep_blanks,
                          bool no_prefixes) {
  if (text != nullptr && !keep_blanks) text += std::strspn(text, " \t");
  if (text == nullptr || (*text == 0 && !keep_blanks)) return previous;
  const char* stored = no_prefixes ? text : text + std::strspn(text, " \t@-+%");
  RecipeLine* line = new RecipeLine;
  line->text = DupStr(stored);
  if (previous != nullptr) previous->next = line;
  if (!no_prefixes) line->flags = RecipePrefixFlags(text);
  return line;
}

uint32_t RecipePrefixFlags(const char* text) {
  uint32_t flags = 0;
  for (const char* p = text; p != nullptr && *p; ++p) {
    switch (*p) {
      case ' ':
      case '\t':
        break;
      case '@':
        flags |= ATTR_SILENT;
        break;
      case '-':
        flags |= ATTR_IGNORE;
        break;
      case '+':
        flags |= ATTR_USESHELL;
        break;
      case '%':
        flags |= ATTR_SWAP;
        break;
      default:
        return flags;
    }
  }
  return flags;
}

void ResetTargetWalks() {
  LibraryMemberMode = false;
  CycleDepth = 0;
}
