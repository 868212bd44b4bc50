#include "reader/rule_stmt.h"

#include <algorithm>
#include <cstring>

#include "core/config.h"
#include "core/diag.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/symbols.h"
#include "core/targets.h"
#include "core/tokenizer.h"
#include "expand/expand.h"
#include "reader/dot_targets.h"
#include "reader/meta_rule.h"

PendingRule Pending;

namespace {

constexpr char kSetdirWord[] = ".SETDIR=";
constexpr size_t kSetdirLength = sizeof kSetdirWord - 1;

struct AttributeWord {
  const char* word;
  uint32_t bit;
};

constexpr AttributeWord kAttributeWords[] = {
    {".PRECIOUS", ATTR_PRECIOUS},   {".SILENT", ATTR_SILENT},
    {".LIBRARY", ATTR_LIBRARY},     {".EPILOG", ATTR_EPILOG},
    {".PROLOG", ATTR_PROLOG},       {".IGNORE", ATTR_IGNORE},
    {".SYMBOL", ATTR_SYMBOL},       {".NOINFER", ATTR_NOINFER},
    {".UPDATEALL", ATTR_UPDATEALL}, {".SEQUENTIAL", ATTR_SEQUENTIAL},
    {".USESHELL", ATTR_USESHELL},   {".SWAP", ATTR_SWAP},
    {".MKSARGS", ATTR_MKSARGS},     {".PHONY", ATTR_PHONY},
    {".NOSTATE", ATTR_NOSTATE},     {".IGNOREGROUP", ATTR_IGNOREGROUP},
    {".GROUP", ATTR_GROUP},         {".FIRST", ATTR_FIRST},
};

// The attributes that can apply to every target, each set through its macro.
constexpr AttributeWord kGlobalAttributes[] = {
    {".PRECIOUS", ATTR_PRECIOUS},     {".SILENT", ATTR_SILENT},
    {".IGNORE", ATTR_IGNORE},         {".EPILOG", ATTR_EPILOG},
    {".PROLOG", ATTR_PROLOG},         {".NOINFER", ATTR_NOINFER},
    {".SEQUENTIAL", ATTR_SEQUENTIAL}, {".USESHELL", ATTR_USESHELL},
    {".MKSARGS", ATTR_MKSARGS},       {".SWAP", ATTR_SWAP},
};

constexpr uint32_t kNonGlobalAttributes = ATTR_LIBRARY | ATTR_SYMBOL | ATTR_UPDATEALL |
                                          ATTR_SETDIR | ATTR_PHONY | ATTR_NOSTATE | 0xFFFF0000u;

const char* NameOf(const TargetCell* cell) { return cell->entry->name; }

bool NameLess(const TargetCell* a, const TargetCell* b) {
  return std::strcmp(NameOf(a), NameOf(b)) < 0;
}

// A %-name holds "%" and is not quoted: '%.h' names an indirect prerequisite.
bool IsPercentName(const char* name) {
  size_t n = std::strlen(name);
  return std::strchr(name, '%') != nullptr && name[0] != '\'' && name[n - 1] != '\'';
}

void ClearMarks(const CellList& cells) {
  for (TargetCell* c : cells) c->state &= static_cast<uint16_t>(~STATE_MARK);
}

// Whether cell is one of the rule's targets; targets is sorted by name. The
// make engine's visited bit is not borrowed as a mark for this: makefiles
// made for .INCLUDE leave it set on cells while the reading goes on.
bool IsTargetOfRule(const TargetCell* cell, const CellList& targets) {
  if (!(cell->state & STATE_RULE_TARGET)) return false;
  auto it = std::lower_bound(targets.begin(), targets.end(), cell, NameLess);
  return it != targets.end() && *it == cell;
}

void FreeLinks(PrereqLink* link) {
  while (link != nullptr) {
    PrereqLink* next = link->next;
    delete link;
    link = next;
  }
}

// A copy of target for one of its rules: it shares the name, file name and
// recipe pointer, and owns its own directory text.
TargetCell* CopyCell(const TargetCell* target) {
  TargetCell* cell = new TargetCell(*target);
  cell->prereq_index = nullptr;
  cell->acyclic_pass = 0;
  // Temporary files stay with the cell they were recorded for (.ROOT, for
  // text made while reading): two owners would remove and free them twice.
  cell->temp_files = nullptr;
  cell->cond_macros = nullptr;
  cell->representative = nullptr;
  cell->members.cell = cell;
  cell->members.next = nullptr;
  cell->next_in_rule = nullptr;
  cell->rule_count = 0;
  if (!(target->attrs & ATTR_SETDIR_INTERNED)) cell->setdir = DupStr(target->setdir);
  return cell;
}

void ApplyUpdateAll(CellList& targets) {
  if (targets.empty()) {
    ReportFatal(".UPDATEALL attribute requires non-empty list of targets");
    return;
  }
  TargetCell* first = targets[0];
  if (first->representative != nullptr) {
    const PrereqLink* member = &first->members;
    bool same = true;
    for (TargetCell* t : targets) {
      if (member == nullptr || member->cell != t || t->representative != first) {
        same = false;
        break;
      }
      member = member->next;
    }
    if (!same || member != nullptr)
      ReportFatal("Inconsistent .UPDATEALL lists for target [%s]", NameOf(first));
  } else {
    PrereqLink* tail = &first->members;
    while (tail->next != nullptr) tail = tail->next;
    // A %-target hands its group to the instance of each of its rules, so a
    // member already belongs to it when another rule names the group again.
    bool meta = (first->state & STATE_META) && !(first->state & STATE_NO_PREREQ);
    for (size_t i = 1; i < targets.size(); ++i) {
      TargetCell* t = targets[i];
      if (t->representative != nullptr && !(meta && t->representative->entry == first->entry)) {
        ReportFatal("Target [%s] appears on multiple .UPDATEALL lists", NameOf(t));
        continue;
      }
      t->representative = first;
      PrereqLink* link = new PrereqLink;
      link->cell = t;
      tail->next = link;
      tail = link;
    }
    first->representative = first;
  }
  // Prerequisites, attributes and recipe go to the first target alone.
  targets.resize(1);
}

}  // namespace

int ClassifyRuleOp(const char* token) {
  if (token == nullptr || token[0] != ':') return 0;
  int op = RULE_OP_COLON;
  for (const char* p = token + 1; *p; ++p) {
    switch (*p) {
      case ':':
        op |= RULE_OP_DOUBLE;
        break;
      case '!':
        op |= RULE_OP_EACH;
        break;
      case '^':
        op |= RULE_OP_FRONT;
        break;
      case '-':
        op |= RULE_OP_REPLACE;
        break;
      case '|':
        op |= RULE_OP_SPLIT;
        break;
      default:
        return 0;
    }
  }
  return op;
}

uint32_t AttributeOf(const char* word) {
  if (word == nullptr || word[0] != '.') return 0;  // every attribute word starts with '.'
  if (std::strncmp(word, kSetdirWord, kSetdirLength) == 0) return ATTR_SETDIR;
  for (const AttributeWord& a : kAttributeWords)
    if (std::strcmp(word, a.word) == 0) return a.bit;
  return 0;
}

namespace {

// A .SETDIR='dir name' value may hold blanks: the token is extended to the
// closing quote, and the cursor goes on after it. Without a closing quote
// the token stays as it was.
void TakeQuotedSetdir(TokenCursor* cursor, char* token) {
  const char* value = token + kSetdirLength;
  size_t n = std::strlen(value);
  if (value[0] != '\'' || (n >= 2 && value[n - 1] == '\'')) return;
  char* end = cursor->position;
  *end = cursor->saved;
  char* close = std::strchr(end, '\'');
  if (close == nullptr) {
    *end = 0;
    return;
  }
  cursor->position = close + 1;
  cursor->saved = close[1];
  close[1] = 0;
}

}  // namespace

int TryRuleStatement(int16_t* parser_state) {
  char* semicolon = std::strchr(LineBuffer, ';');
  const char* inline_recipe = nullptr;  // points into LineBuffer, not expanded
  if (semicolon != nullptr) {
    *semicolon = 0;
    inline_recipe = semicolon + 1 + std::strspn(semicolon + 1, " \t");
  }
  char* text = ExpandText(LineBuffer);
  // A continuation that survives expansion separates words like a blank.
  for (char* p = text; (p = std::strchr(p, '\\')) != nullptr; ++p)
    if (p[1] == '\n') *p = ' ';

  CellList targets;
  CellList prereqs;
  targets.reserve(4);
  prereqs.reserve(16);
  int op = 0;
  uint32_t attrs = 0;
  char* setdir = nullptr;  // the first ".SETDIR=" word, owned
  int special = 0;         // code of the special target among the targets
  int percent_targets = 0;

  TokenCursor cursor;
  StartTokens(&cursor, text);
  const char* breaks = ":-^!|";
  LibraryMemberMode = true;
  for (;;) {
    char* token = NextToken(&cursor, breaks, 1);
    if (*token == 0) break;

    if (op == 0) {
      if (int found = ClassifyRuleOp(token); found != 0) {
        op = found;
        breaks = "";  // prerequisites are separated by white space only
        ClearMarks(targets);
        std::stable_sort(targets.begin(), targets.end(), NameLess);
        LibraryMemberMode = false;
        continue;
      }
      // The token is looked at before MakeTargetCell writes into it.
      uint32_t bit = AttributeOf(token);
      int code = SpecialTargetOf(token);
      bool percent = IsPercentName(token);
      if (bit == ATTR_SETDIR) TakeQuotedSetdir(&cursor, token);
      char* word = bit == ATTR_SETDIR ? DupStr(token) : nullptr;
      TargetCell* cell = MakeTargetCell(token);
      if (bit != 0) {
        attrs |= bit;
        if (word != nullptr && setdir != nullptr) {
          ReportWarning("Multiple .SETDIR attribute ignored");
          FreeStr(word);
        } else if (word != nullptr) {
          setdir = word;
        }
        continue;
      }
      if (percent) ++percent_targets;
      if (percent_targets != 0) cell->state |= STATE_META;
      // A special target must be the only target, in whichever order the
      // others are written.
      if (special != 0 || (code != 0 && !targets.empty())) {
        ReportFatal("Special target must appear alone");
        continue;
      }
      if (cell->state & STATE_MARK) {
        if (!(cell->attrs & ATTR_LIBRARY))
          ReportWarning("Duplicate entry [%s] in target list", NameOf(cell));
        continue;
      }
      targets.push_back(cell);
      cell->state |= STATE_MARK | STATE_RULE_TARGET;
      special = code;
      continue;
    }

    bool percent = IsPercentName(token);
    TargetCell* cell = MakeTargetCell(token);
    if (percent && percent_targets == 0 && attrs == 0) {
      ReportFatal("Syntax error in %% rule, missing %% target");
      continue;
    }
    if (IsTargetOfRule(cell, targets)) {
      if (!(cell->attrs & ATTR_MEMBER_LIBRARY))
        ReportFatal("Detected circular dependency in graph at [%s]", NameOf(cell));
      continue;
    }
    if (cell->state & STATE_MARK) {
      if (!(cell->attrs & ATTR_LIBRARY))
        ReportWarning("Duplicate entry [%s] in prerequisite list", NameOf(cell));
      continue;
    }
    cell->state |= STATE_MARK;
    prereqs.push_back(cell);
  }
  LibraryMemberMode = false;
  FreeStr(text);
  ClearMarks(targets);
  ClearMarks(prereqs);

  if (op == 0) {
    if (semicolon != nullptr) *semicolon = ';';
    FreeStr(setdir);
    return 0;
  }
  if (targets.empty() && attrs == 0) {
    ReportFatal("Missing targets or attributes in rule");
    FreeStr(setdir);
    return 1;
  }

  if (Pending.active) FinishRule(0);

  if (special != 0 && special != kSpecialOrdinary) {
    // These rules are carried out now; they collect no recipe.
    ApplySpecialRule(special, op, attrs, setdir, targets[0], prereqs, parser_state);
    FreeStr(setdir);
    return 1;
  }

  Pending.active = true;
  Pending.op = op;
  Pending.setdir = setdir;
  if (inline_recipe != nullptr) {
    RecipeLine* line = AddRecipeLine(inline_recipe, nullptr, true, false);
    Pending.first_line = Pending.last_line = line;
  }
  if (special != 0)
    ApplySpecialRule(special, op, attrs, Pending.setdir, targets[0], prereqs, parser_state);
  else
    *parser_state = static_cast<int16_t>(ApplyRule(op, attrs, Pending.setdir, targets, prereqs));
  return 1;
}

int ApplyRule(int op, uint32_t attrs, const char* setdir, CellList& targets,
              std::span<TargetCell* const> prereqs) {
  if (attrs & ATTR_UPDATEALL) ApplyUpdateAll(targets);

  bool goal_offered = false;
  for (TargetCell*& slot : targets) {
    TargetCell* t = slot;
    bool meta = (t->state & STATE_META) && !(t->state & STATE_NO_PREREQ);
    if (!(op & RULE_OP_DOUBLE) && (t->state & STATE_MULTI_RULE) && !meta) {
      ReportFatal("':' vs '::' inconsistency in rules for %s", NameOf(t));
      continue;
    }
    const char* split = nullptr;
    if (meta) {
      if (op & RULE_OP_SPLIT) {
        // One instance per prerequisite; the quoted (indirect) ones belong
        // to every instance rather than making an instance of their own.
        std::vector<TargetCell*> quoted, direct;
        for (TargetCell* p : prereqs) {
          const char* n = NameOf(p);
          size_t len = std::strlen(n);
          (len >= 2 && n[0] == '\'' && n[len - 1] == '\'' ? quoted : direct).push_back(p);
        }
        if (direct.empty()) AddPercentRule(op, t, quoted);
        for (size_t i = 0; i < direct.size(); ++i) {
          std::vector<TargetCell*> one = {direct[i]};
          if (i == 0) one.insert(one.end(), quoted.begin(), quoted.end());
          AddPercentRule(op, t, one);
        }
      } else {
        AddPercentRule(op, t, prereqs);
      }
    } else if (!(t->state & STATE_SPECIAL) && prereqs.empty() &&
               (split = SuffixRuleSplit(NameOf(t))) != nullptr) {
      AddSuffixRule(op, split, t, attrs, setdir);
    } else if (op & RULE_OP_DOUBLE) {
      TargetCell* rule = NewRuleCell(t);
      // The container, not its rule cell, becomes the goal.
      if (OfferGoal(t)) goal_offered = true;
      slot = t = rule;
    }
    if (!meta) ApplyAttributes(attrs, setdir, t);

    if (!(t->state & STATE_META)) {
      if (op & RULE_OP_REPLACE) ClearPrereqs(t);
      if ((op & RULE_OP_FRONT) && t->prereqs != nullptr) {
        // Last one first, so that they keep their order ahead of the old ones.
        for (size_t i = prereqs.size(); i-- > 0;) AddPrereq(t, prereqs[i], true, false);
      } else {
        for (TargetCell* p : prereqs) AddPrereq(t, p, false, false);
      }
    } else if (op & (RULE_OP_FRONT | RULE_OP_REPLACE)) {
      ReportWarning("%s", "Modifier(s) `^!' for %-meta target ignored");
    }
  }
  if (goal_offered) TargetKnown = true;

  if (targets.empty() && attrs != 0) {
    for (TargetCell* p : prereqs) ApplyAttributes(attrs, setdir, p);
    if (prereqs.empty()) SetGlobalAttributes(attrs);
  }

  Pending.active = true;
  Pending.targets = nullptr;
  for (size_t i = targets.size(); i-- > 0;) {
    targets[i]->next_in_rule = Pending.targets;
    Pending.targets = targets[i];
  }
  Pending.attrs = attrs;
  Pending.op = op;
  return 1;
}

TargetCell* NewRuleCell(TargetCell* target) {
  if (!(target->state & STATE_MULTI_RULE) &&
      (target->prereqs != nullptr || target->recipe != nullptr)) {
    // What an earlier ':' rule gave the target becomes its first rule cell.
    TargetCell* first = CopyCell(target);
    first->rule_number = ++target->rule_count;
    target->prereqs = nullptr;
    target->recipe = nullptr;
    InvalidatePrereqIndex(target);
    AddPrereq(target, first, false, true);
  }

  TargetCell* cell = CopyCell(target);
  // The rule's own prerequisites and recipe come from its statement; what
  // the target holds at this point are its rule cells.
  cell->prereqs = nullptr;
  cell->recipe = nullptr;
  if (target->state & STATE_MULTI_RULE) {
    cell->state &= static_cast<uint16_t>(~(STATE_MULTI_RULE | STATE_NO_RECIPE_NEEDED));
    cell->attrs &= ~ATTR_SEQUENTIAL;
  } else {
    target->state |= STATE_MULTI_RULE | STATE_HAS_RULE | STATE_NO_RECIPE_NEEDED;
    target->attrs |= ATTR_SEQUENTIAL;
    target->recipe = nullptr;
    // Not freed: the rule cells hold copies, and an interned name is shared.
    target->setdir = nullptr;
  }
  cell->rule_number = ++target->rule_count;
  cell->state |= STATE_HAS_RULE;
  AddPrereq(target, cell, false, true);
  return cell;
}

int OfferGoal(TargetCell* cell) {
  if (cell == TARGETS_TARGET) return 1;
  if (TargetKnown || (cell->state & (STATE_SPECIAL | STATE_META))) return 0;
  AddPrereq(TARGETS_TARGET, cell, false, true);
  cell->state |= STATE_HAS_RULE;
  cell->attrs |= ATTR_GOAL;
  return 1;
}

void ApplyAttributes(uint32_t attrs, const char* setdir, TargetCell* cell) {
  if ((attrs & ATTR_SETDIR) && setdir != nullptr) {
    const char* directory = setdir + kSetdirLength;
    if (cell->setdir != nullptr)
      ReportWarning("Multiple .SETDIR for %s ignored", NameOf(cell));
    else if (*directory != 0)
      cell->setdir = DupStr(directory);
  }
  cell->attrs |= attrs;
}

void SetGlobalAttributes(uint32_t attrs) {
  for (const AttributeWord& a : kGlobalAttributes)
    if (attrs & a.bit) DefineMacroText(a.word, "y", MACRO_FINAL);
  if (attrs & kNonGlobalAttributes) ReportWarning("Non global attribute(s) ignored");
}

void FinishRule(uint16_t group_flag) {
  if (!Pending.active) return;
  uint16_t flag = group_flag;
  if (Pending.op & RULE_OP_EACH) flag |= STATE_EACH_NEWER;
  if (Pending.attrs & ATTR_GROUP) flag |= STATE_GROUP_RECIPE;
  RecipeLine* recipe = Pending.first_line;
  bool recipe_used = false;
  bool instances_done = false;
  bool goal_offered = false;

  for (TargetCell* t = Pending.targets; t != nullptr; t = t->next_in_rule) {
    if (!(t->state & (STATE_MULTI_RULE | STATE_META)) && t->recipe != nullptr && !Pending.special &&
        recipe != nullptr) {
      ReportFatal("Multiply defined recipe for target %s", NameOf(t));
      continue;
    }
    if (((t->state & STATE_META) || Pending.special) && recipe == nullptr &&
        !(t->state & STATE_SPECIAL))
      ReportWarning("Empty recipe for special target %s", NameOf(t));

    if (t->state & STATE_META) {
      // The instances belong to the statement, not to one target of it.
      if (!instances_done) {
        for (TargetCell* r = Pending.instances; r != nullptr; r = r->next_in_rule) {
          ApplyAttributes(Pending.attrs, Pending.setdir, r);
          r->state |= flag | STATE_HAS_RULE;
          if (recipe != nullptr) {
            r->recipe = recipe;
            r->indirect_prereqs = Pending.indirect;
            recipe_used = true;
          }
        }
        instances_done = true;
      }
    } else {
      t->attrs |= Pending.attrs;
      t->state |= flag;
      if (recipe != nullptr) {
        t->recipe = recipe;
        recipe_used = true;
        t->state |= STATE_HAS_RULE | STATE_NO_RECIPE_NEEDED;
        for (PrereqLink* l = t->prereqs; l != nullptr; l = l->next)
          if (!(l->flags & LINK_NO_RECIPE)) l->flags |= LINK_INFERRED;
      } else {
        // A target named by rule after rule must not have its list walked
        // again for each of them.
        FlagAllPrereqs(t, LINK_NO_RECIPE);
      }
    }
    if (OfferGoal(t)) goal_offered = true;
  }
  if (goal_offered) TargetKnown = true;

  if (recipe_used) {
    Pending.first_line = nullptr;
    if (instances_done) Pending.indirect = nullptr;
  }
  ResetPendingRule();
}

void AddPendingRecipeLine(const char* text, bool keep_blanks, bool no_prefixes) {
  RecipeLine* line = AddRecipeLine(text, Pending.last_line, keep_blanks, no_prefixes);
  if (Pending.first_line == nullptr) Pending.first_line = line;
  Pending.last_line = line;
}

void ResetPendingRule() {
  FreeRecipe(Pending.first_line);
  FreeLinks(Pending.indirect);
  FreeStr(Pending.setdir);
  for (TargetCell* r = Pending.instances; r != nullptr;) {
    TargetCell* next = r->next_in_rule;
    r->next_in_rule = nullptr;
    r = next;
  }
  Pending = PendingRule();
}
