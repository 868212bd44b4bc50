#include "make/explain.h"

#include <cstdio>
#include <string>

#include "core/config.h"
#include "core/diag.h"
#include "core/settings.h"
#include "core/symbols.h"
#include "core/targets.h"
#include "make/compdb.h"
#include "make/depfile.h"

namespace {

// A prerequisite line may hold thousands of names: the reason names a few.
constexpr int kNamesShown = 8;

void AddReason(std::string& reasons, const std::string& reason) {
  if (!reasons.empty()) reasons += "; ";
  reasons += reason;
}

const char* NameOf(const TargetCell* c) {
  return c->file_name != nullptr ? c->file_name : c->entry->name;
}

// The prerequisites that make the target out of date, in list order: those
// newer than it (-W ones and .PHONY ones said as such), or under -u those
// that have a rule.
void AddPrereqReasons(std::string& reasons, const TargetCell* cell) {
  std::string newer, what_if, phony, gone;
  int newer_count = 0, shown = 0;
  for (const PrereqLink* l = cell->prereqs; l != nullptr; l = l->next) {
    const TargetCell* p = l->cell;
    if (p == nullptr || p->time <= cell->time) continue;
    if (p->time == kMissingDependencyTime) {
      AddReason(gone,
                std::string("prerequisite ") + NameOf(p) + " named by its dependency file is gone");
    } else if (p->attrs & ATTR_WHAT_IF) {
      AddReason(what_if, std::string("prerequisite ") + NameOf(p) + " is taken as newer (-W)");
    } else if (p->attrs & ATTR_PHONY) {
      AddReason(phony, std::string("prerequisite ") + NameOf(p) + " is .PHONY");
    } else {
      if (++newer_count <= kNamesShown) {
        if (!newer.empty()) newer += ' ';
        newer += NameOf(p);
        ++shown;
      }
    }
  }
  if (!gone.empty()) AddReason(reasons, gone);
  if (!what_if.empty()) AddReason(reasons, what_if);
  if (!phony.empty()) AddReason(reasons, phony);
  if (newer_count == 1) AddReason(reasons, "prerequisite " + newer + " is newer");
  if (newer_count > 1) {
    std::string text = "prerequisites " + newer;
    if (newer_count > shown) text += " and " + std::to_string(newer_count - shown) + " more";
    AddReason(reasons, text + " are newer");
  }
}

}  // namespace

void ExplainRemake(const TargetCell* cell, bool recipe_changed) {
  // The root targets are phony and remade at every run, and a '::' target is
  // completed after its rules, which give their own reasons: saying so for
  // them is noise.
  if (cell == ROOT_TARGET || cell == TARGETS_TARGET || (cell->state & STATE_MULTI_RULE)) return;
  // --compdb makes everything as if from scratch: there is no reason to give.
  if (CollectingCommands) return;
  std::string reasons;
  if (cell->attrs & ATTR_PHONY) {
    reasons = "it is .PHONY";
  } else if (cell->time == 0) {
    reasons = "it does not exist";
  } else if (ForceUpdate && (cell->state & STATE_HAS_RULE)) {
    // Under -u every prerequisite looks newer too: naming them says nothing.
    reasons = "-u remakes every target";
  } else {
    if (recipe_changed) AddReason(reasons, "its recipe changed since the state file recorded it");
    AddPrereqReasons(reasons, cell);
  }
  if (reasons.empty()) reasons = "it is older than its prerequisites";
  if (cell->rule_number != 0)
    Trace(stdout, "Remaking [%s::{%d}]: %s\n", cell->entry->name, cell->rule_number,
          reasons.c_str());
  else
    Trace(stdout, "Remaking [%s]: %s\n", cell->entry->name, reasons.c_str());
}
