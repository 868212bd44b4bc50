#include "reader/meta_rule.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/diag.h"
#include "core/strings.h"
#include "core/targets.h"
#include "infer/percent_graph.h"
#include "reader/rule_stmt.h"

namespace {

constexpr size_t kSetdirLength = 8;  // the length of ".SETDIR="

const char* NameOf(const TargetCell* cell) { return cell->entry->name; }

bool SameMembers(const TargetCell* a, const TargetCell* b) {
  const PrereqLink* x = &a->members;
  const PrereqLink* y = &b->members;
  for (; x != nullptr && y != nullptr; x = x->next, y = y->next)
    if (x->cell != y->cell) return false;
  return x == nullptr && y == nullptr;
}

// Whether instance's prerequisites are exactly the marked cells; distinct
// is how many cells are marked.
bool SamePrereqSet(const TargetCell* instance, size_t distinct) {
  size_t n = 0;
  for (const PrereqLink* l = instance->prereqs; l != nullptr; l = l->next, ++n)
    if (!(l->cell->state & STATE_MARK)) return false;
  return n == distinct;
}

// The instance of target that a rule with these prerequisites writes again.
TargetCell* FindInstance(TargetCell* target, const std::vector<TargetCell*>& prereqs) {
  const char* directory = Pending.setdir != nullptr ? Pending.setdir + kSetdirLength : "";
  size_t distinct = 0;
  for (TargetCell* p : prereqs) {
    if (p->state & STATE_MARK) continue;
    p->state |= STATE_MARK;
    ++distinct;
  }
  TargetCell* found = nullptr;
  for (PrereqLink* l = target->prereqs; l != nullptr && found == nullptr; l = l->next) {
    TargetCell* instance = l->cell;
    if (!SameMembers(instance, target)) continue;
    if (instance->prereqs == nullptr) {
      if (prereqs.empty()) found = instance;
      continue;
    }
    const char* own = instance->setdir != nullptr ? instance->setdir : "";
    if (std::strcmp(own, directory) == 0 && SamePrereqSet(instance, distinct)) found = instance;
  }
  for (TargetCell* p : prereqs) p->state &= static_cast<uint16_t>(~STATE_MARK);
  return found;
}

}  // namespace

void AddPercentRule(int op, TargetCell* target, std::span<TargetCell* const> prereqs) {
  std::vector<TargetCell*> direct;
  for (TargetCell* p : prereqs) {
    const char* name = NameOf(p);
    size_t n = std::strlen(name);
    if (n >= 2 && name[0] == '\'' && name[n - 1] == '\'') {
      if (n == 2) continue;  // '' names nothing
      std::string bare(name + 1, n - 2);
      TargetCell* cell = MakeTargetCellFor(bare.c_str());
      // Every target of the rule brings the same quoted names; the
      // statement's list holds each once.
      bool known = false;
      for (const PrereqLink* l = Pending.indirect; l != nullptr && !known; l = l->next)
        known = l->cell == cell;
      if (known) continue;
      PrereqLink* link = new PrereqLink;
      link->cell = cell;
      link->next = Pending.indirect;
      Pending.indirect = link;
      continue;
    }
    direct.push_back(p);
  }

  TargetCell* instance = FindInstance(target, direct);
  bool reused = instance != nullptr;
  if (reused) {
    // The rule is written again: it starts over, keeping its prerequisites.
    // The old directory text is not freed; inferred targets may share it.
    instance->setdir = nullptr;
    instance->state &= STATE_PERCENT_REGISTERED | STATE_META | STATE_NO_PREREQ;
    instance->attrs &= ATTR_NOINFER;
    // The .UPDATEALL group named again (the same cells: that is what made
    // it match) goes back to the instance, so that the %-target is left
    // alone as after a new instance, and any group may follow it.
    if (target->members.next != nullptr) {
      for (PrereqLink* m = &target->members; m != nullptr; m = m->next)
        m->cell->representative = instance;
      target->members.next = nullptr;
      target->representative = nullptr;
    }
  } else {
    instance = NewRuleCell(target);
    for (PrereqLink* m = &target->members; m != nullptr; m = m->next) {
      TargetCell* member = m->cell;
      if (!(member->state & STATE_PERCENT_REGISTERED)) {
        RegisterPercentTarget(NameOf(member));
        member->state |= STATE_PERCENT_REGISTERED;
      }
      member->representative = instance;
    }
    // The instance takes over the group list, whose first cell stays target.
    instance->members = target->members;
    target->members.next = nullptr;
    target->representative = nullptr;
    for (TargetCell* p : direct) AddPrereq(instance, p, false, true);
  }

  if (op & RULE_OP_DOUBLE)
    ReportWarning("'::' operator for meta-target '%s' ignored, ':' operator assumed.",
                  NameOf(target));

  // A rule such as %.o :| '%.h' '%.x' meets the same instance twice; a new
  // instance cannot be in the list yet.
  if (reused) {
    for (TargetCell* r = Pending.instances; r != nullptr; r = r->next_in_rule)
      if (r == instance) return;
  }
  instance->next_in_rule = Pending.instances;
  Pending.instances = instance;
}

const char* SuffixRuleSplit(const char* name) {
  auto in_suffix = [](char c) { return c > ' ' && c < 0x7f && c != '.'; };
  if (name == nullptr || name[0] != '.' || !in_suffix(name[1])) return nullptr;
  if (DirBrkStr != nullptr && std::strchr(DirBrkStr, name[1]) != nullptr) return nullptr;
  const char* p = name + 1;
  while (in_suffix(*p)) ++p;
  if (*p == 0) return Augmake != nullptr ? name : nullptr;
  if (*p != '.') return nullptr;
  const char* second = p++;
  if (!in_suffix(*p)) return nullptr;
  while (in_suffix(*p)) ++p;
  return *p == 0 ? second : nullptr;
}

char* SuffixPattern(const char* suffix) {
  size_t n = std::strlen(suffix);
  if (Augmake != nullptr && n > 0 && suffix[n - 1] == '~')
    return ConcatN(DupStr("s.%"), suffix, static_cast<long>(n - 1), true);
  return ConcatN(DupStr("%"), suffix, -1, true);
}

// The rule's attributes and directory reach its instance when the rule is
// finished, as for a %-rule written out. They are not put on the %-target:
// every later instance of it is made as a copy of it and would take them.
void AddSuffixRule(int op, const char* split, TargetCell* cell, uint32_t /*attrs*/,
                   const char* /*setdir*/) {
  const char* name = NameOf(cell);
  char* target_name;
  char* prereq_name;
  if (split == name) {
    target_name = DupStr("%");
    prereq_name = SuffixPattern(name);
  } else {
    std::string first(name, static_cast<size_t>(split - name));
    target_name = SuffixPattern(split);
    prereq_name = SuffixPattern(first.c_str());
  }
  TargetCell* target = MakeTargetCell(target_name);
  TargetCell* prereq = MakeTargetCell(prereq_name);
  FreeStr(target_name);
  FreeStr(prereq_name);

  // Marked first, so that its instances are meta cells like those of a
  // %-rule written out.
  target->state |= STATE_META;
  AddPercentRule(op, target, std::span<TargetCell* const>(&prereq, 1));
  cell->state |= STATE_META | STATE_NO_PREREQ;
}
