/*
 * Recognises the special dot names and carries out the rules written for them. SpecialTargetOf
 * turns a name into a code, and ApplySpecialRule acts on that code, either through ApplyRule or
 * through a helper of its own. The include and import helpers hand back the attributes they did
 * not use, so that one warning at the end covers the leftovers. Including a file parses it on the
 * spot, and a file that cannot be found is made through OpenMakefileFromList, with global flags
 * changed for that time and put back afterwards.
 */
#include "reader/dot_targets.h"

#include <cstdio>
#include <cstring>

#include "core/diag.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/symbols.h"
#include "core/targets.h"
#include "expand/expand.h"
#include "infer/paths.h"
#include "make/setdir.h"
#include "make/update.h"
#include "reader/input.h"
#include "reader/line_reader.h"
#include "reader/parser.h"
#include "reader/rule_stmt.h"
#include "sys/os.h"

namespace {

struct SpecialName {
  const char* name;
  int code;
};

constexpr SpecialName kSpecialNames[] = {
    {".ERROR", kSpecialOrdinary},       {".EXIT", kSpecialExit},
    {".EXPORT", kSpecialExport},        {".GROUPPROLOG", kSpecialOrdinary},
    {".GROUPEPILOG", kSpecialOrdinary}, {".IMPORT", kSpecialImport},
    {".INCLUDE", kSpecialInclude},      {".INCLUDEDIRS", kSpecialOrdinary},
    {".KEEP_STATE", kSpecialKeepState}, {".MAKEFILES", kSpecialOrdinary},
    {".REMOVE", kSpecialOrdinary},
};

constexpr size_t kSetdirLength = 8;  // the length of ".SETDIR="

const char* NameOf(const TargetCell* cell) { return cell->entry->name; }

// Opens an .INCLUDE file: the name itself, then each .INCLUDEDIRS directory,
// then by making it. Returns the open file (on the include stack) or null.
FILE* OpenIncludeFile(TargetCell* cell, const char* name, bool bracketed, TargetCell* dirs,
                      uint32_t attrs) {
  // A <name> is looked for in the directories only, unless it is absolute.
  FILE* file = !bracketed || IsAbsolutePath(name) ? Openfile(name, false, false) : nullptr;
  // The directories are tried in list order and the first hit ends the search; a file opened by
  // its own name skips the loop.
  for (PrereqLink* d = dirs->prereqs; file == nullptr && d != nullptr; d = d->next) {
    const char* dir = NameOf(d->cell);
    // Macros in a directory name are expanded at each lookup, so they take the values current at
    // this .INCLUDE.
    char* expanded = std::strchr(dir, '$') != nullptr ? ExpandText(dir) : nullptr;
    file = Openfile(JoinPath(expanded != nullptr ? expanded : dir, name), false, false);
    FreeStr(expanded);
  }
  if (file != nullptr) return file;

  uint32_t saved_attributes = GlobalAttributes;
  // The commands that make the file run silently, and they inherit .IGNORE only if this .INCLUDE
  // has it or it is already global.
  GlobalAttributes |= ATTR_SILENT | (attrs & ATTR_IGNORE);
  // OpenMakefileFromList passes over goals, so a file that is also a goal would be neither made
  // nor opened. The bit is taken off for the call and put back only if it was set.
  uint32_t goal = cell->attrs & ATTR_GOAL;
  cell->attrs &= ~ATTR_GOAL;
  // A one-link list on the stack, which serves only for the call below.
  TargetCell list;
  PrereqLink only;
  only.cell = cell;
  list.prereqs = &only;
  file = OpenMakefileFromList(&list);
  cell->attrs |= goal;
  GlobalAttributes = saved_attributes;
  return file;
}

// .INCLUDE: reads each file in turn; returns the attributes it did not use.
uint32_t ReadIncludeFiles(uint32_t attrs, const char* setdir,
                          std::span<TargetCell* const> prereqs) {
  // With ATTR_IGNORE | ATTR_SILENT, for example, ATTR_SILENT is returned and leads to the warning
  // about extra attributes.
  uint32_t unused = attrs & ~(ATTR_IGNORE | ATTR_SETDIR | ATTR_FIRST);
  if (prereqs.empty()) {
    ReportFatal("No .INCLUDE file(s) specified");
    return unused;
  }
  TargetCell* dirs = MakeTargetCellFor(".INCLUDEDIRS");
  bool ignore = ((attrs | GlobalAttributes) & ATTR_IGNORE) != 0;
  // .FIRST: the files are alternatives; the first one found is read.
  bool first_only = (attrs & ATTR_FIRST) != 0;

  int pushed = 0;
  // setdir carries its ".SETDIR=" prefix: ".SETDIR=sub" enters "sub", while the bare prefix names
  // no directory and changes nothing.
  if ((attrs & ATTR_SETDIR) && setdir != nullptr && setdir[kSetdirLength] != 0)
    pushed = EnterTargetDir(setdir + kSetdirLength, ".INCLUDE", ignore);

  bool found = false;
  for (TargetCell* cell : prereqs) {
    // A copy, because the closing bracket is cut off in place and the cell must keep its name.
    // file_name may point one past the start, so name is what gets freed.
    char* name = DupStr(NameOf(cell));
    char* file_name = name;
    bool bracketed = name[0] == '<';
    if (bracketed) {
      ++file_name;
      if (char* close = std::strrchr(file_name, '>'); close != nullptr) *close = 0;
    }
    FILE* file = OpenIncludeFile(cell, file_name, bracketed, dirs, attrs);
    if (file != nullptr) {
      found = true;
      ParseInput(file);
    } else if (!ignore && !first_only) {
      // Under .FIRST a miss is no error yet; one message follows the loop if every alternative
      // failed.
      ReportFatal("Include file %s, not found", file_name);
    }
    FreeStr(name);
    if (found && first_only) break;
  }
  if (first_only && !found && !ignore) ReportFatal("No include file was found");
  // Leaves the directory only when EnterTargetDir returned 1, which keeps the two calls paired.
  if (pushed == 1) LeaveTargetDir(false);
  return unused;
}

// Names without a macro are skipped silently, and a macro without a value is exported as an empty
// string. Values go out as stored, with no expansion here.
void ExportNamedMacros(std::span<TargetCell* const> prereqs) {
  for (TargetCell* cell : prereqs) {
    SymbolEntry* macro = GetSymbol(NameOf(cell), MacroTable, false);
    if (macro == nullptr) continue;
    if (PutEnv(macro->name, macro->value != nullptr ? macro->value : "") != 0)
      ReportWarning("Could not export %s", macro->name);
  }
}

// .IMPORT: returns the attributes it did not use.
uint32_t ImportMacros(uint32_t attrs, std::span<TargetCell* const> prereqs) {
  bool ignore = ((attrs | GlobalAttributes) & ATTR_IGNORE) != 0;
  for (TargetCell* cell : prereqs) {
    const char* name = NameOf(cell);
    if (std::strcmp(name, ".EVERYTHING") == 0) {
      // An environment string that reads as this very rule must not import
      // the environment again from inside its own import.
      if (!EnvImporting) ImportEnvironment();
      continue;
    }
    if (const char* value = GetEnv(name); value != nullptr)
      DefineMacroText(name, value, MACRO_KEEP_BLANKS | MACRO_FINAL);
    else if (!ignore)
      ReportFatal("Imported macro `%s' not found", name);
  }
  return attrs & ~ATTR_IGNORE;
}

}  // namespace

int SpecialTargetOf(const char* name) {
  if (name == nullptr || name[0] != '.') return 0;  // every special name starts with '.'
  for (const SpecialName& s : kSpecialNames)
    if (std::strcmp(name, s.name) == 0) return s.code;
  // Matching by prefix makes names such as .SOURCE.c special too; 7 and 9 are the lengths of the
  // two prefixes.
  if (std::strncmp(name, ".SOURCE", 7) == 0 || std::strncmp(name, ".SUFFIXES", 9) == 0)
    return kSpecialSource;
  return 0;
}

void ApplySpecialRule(int code, int op, uint32_t attrs, const char* setdir, TargetCell* target,
                      std::span<TargetCell* const> prereqs, int16_t* parser_state) {
  // An assignment, so state bits from earlier rules are dropped; the ordinary case sets
  // STATE_HAS_RULE again after its rule is applied.
  target->state = STATE_SPECIAL;
  int ignored_op = op;  // the operator bits left for the warning
  uint32_t unused = attrs;

  switch (code) {
    case kSpecialOrdinary: {
      // TargetKnown is forced on for ApplyRule alone. This is also the only case that writes
      // parser_state.
      bool saved_known = TargetKnown;
      TargetKnown = true;
      Pending.special = true;
      CellList targets{target};
      *parser_state = static_cast<int16_t>(ApplyRule(op, attrs, setdir, targets, prereqs));
      TargetKnown = saved_known;
      target->state |= STATE_HAS_RULE;
      // The operator and attributes are those of an ordinary rule.
      return;
    }
    case kSpecialInclude:
      unused = ReadIncludeFiles(attrs, setdir, prereqs);
      break;
    case kSpecialSource: {
      int kept = op & (RULE_OP_COLON | RULE_OP_FRONT | RULE_OP_REPLACE);
      // The front and replace modifiers are honoured here, so they are removed before the check
      // below: a colon with RULE_OP_FRONT leaves just the colon and gives no warning, though it
      // would for .EXPORT.
      ignored_op = op & ~(RULE_OP_FRONT | RULE_OP_REPLACE);
      // With no prerequisites, a plain colon or a replace empties the list, while a colon with
      // RULE_OP_FRONT leaves it as it was.
      if (!prereqs.empty()) {
        CellList targets{target};
        (void)ApplyRule(kept, 0, nullptr, targets, prereqs);
      } else if (kept == RULE_OP_COLON || (kept & RULE_OP_REPLACE)) {
        ClearPrereqs(target);
      }
      break;
    }
    case kSpecialExport:
      ExportNamedMacros(prereqs);
      break;
    case kSpecialImport:
      unused = ImportMacros(attrs, prereqs);
      break;
    case kSpecialKeepState:
      // A value that is already set wins; the default name is used only when there is none.
      if (SymbolEntry* macro = GetSymbol(".KEEP_STATE", MacroTable, false);
          macro == nullptr || macro->value == nullptr)
        DefineMacroText(".KEEP_STATE", "_state.mk", MACRO_FINAL);
      break;
    case kSpecialExit:
      IgnoreRemainder = 1;
      break;
    default:
      break;
  }

  if (ignored_op != RULE_OP_COLON) ReportWarning("Modifier(s) for operator ignored");
  if (unused != 0) ReportWarning("Extra attributes ignored");
}

// Returns the first file in the list that opens, either as it stands or after being made, or null
// when none does. Tracing, touching and checking are off meanwhile, because the file has to be
// really made before it can be read.
FILE* OpenMakefileFromList(TargetCell* list) {
  bool saved_trace = TraceOnly, saved_touch = TouchOnly, saved_check = CheckOnly;
  TraceOnly = TouchOnly = CheckOnly = false;
  MakingMakefile = true;
  FILE* f = nullptr;
  for (PrereqLink* l = list->prereqs; l != nullptr && f == nullptr; l = l->next) {
    TargetCell* cell = l->cell;
    if (cell->attrs & ATTR_GOAL) continue;
    f = Openfile(cell->entry->name, false, false);
    // A target that cannot be made is not fatal here: the loop goes on to the next cell.
    if (f == nullptr && MakeTarget(cell, nullptr) != MakeResult::kStop)
      f = Openfile(cell->entry->name, false, false);
  }
  TraceOnly = saved_trace;
  TouchOnly = saved_touch;
  CheckOnly = saved_check;
  MakingMakefile = false;
  return f;
}
