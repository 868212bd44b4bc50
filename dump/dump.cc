/*
 * Writes the macro table, then the ordinary targets, then the inference graph as makefile-like
 * text. DumpMakefile walks the symbol tables bucket by bucket, so the order is that of the buckets
 * and not of the makefile. Each cell goes to DumpTarget, which calls the pieces for names,
 * prerequisites, recipe lines and conditionals; it and DumpPrereqList call each other for cells
 * that hold several rules. The pieces share one text buffer and one nesting count, and they only
 * read the cells they are given.
 */
#include "dump/dump.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/symbols.h"
#include "core/targets.h"

namespace {

// Attribute names by bit number, bit 0 first.
constexpr const char* kAttributeNames[17] = {
    ".PRECIOUS", ".SILENT",  ".LIBRARY",   ".EPILOG",     ".PROLOG",     ".IGNORE",
    ".SYMBOL",   ".NOINFER", ".UPDATEALL", ".SEQUENTIAL", ".SETDIR=",    ".USESHELL",
    ".SWAP",     ".MKSARGS", ".PHONY",     ".NOSTATE",    ".IGNOREGROUP"};
// Must stay the index of ".SETDIR=" in kAttributeNames, because that name alone is followed by a
// value.
constexpr uint32_t kSetdirBit = 10;
// Tested in operator_flags, which may carry a cell's whole state, so this value shares one word
// with the STATE_ bits.
constexpr uint16_t kDoubleColon = 0x0002;

// Standard output is unbuffered while vorel runs, so the printout is
// gathered here and written in large pieces: once when the outermost piece
// returns, and whenever a good amount has piled up.
std::string Out;
int Depth = 0;
constexpr size_t kFlushAt = 1 << 16;

void Flush() {
  if (!Out.empty()) std::fwrite(Out.data(), 1, Out.size(), stdout);
  Out.clear();
}

// Each public function opens one of these first. Called alone, a piece reaches depth 0 on return
// and writes its own text; called from DumpMakefile, it leaves the text to the outer guard unless
// 65536 bytes have gathered.
struct Printing {
  Printing() { ++Depth; }
  ~Printing() {
    if (--Depth == 0 || Out.size() >= kFlushAt) Flush();
  }
};

// Null counts as empty text, so a macro without a value still gets its "E = " line.
void Put(const char* s) {
  if (s != nullptr) Out += s;
}
void Put(char c) { Out += c; }

const char* NameOf(const TargetCell* cell) {
  return cell != nullptr && cell->entry != nullptr && cell->entry->name != nullptr
             ? cell->entry->name
             : "";
}

void DumpSection(bool meta) {
  for (int b = 0; b < kTableSize; ++b) {
    for (SymbolEntry* e = BucketHead(TargetTable, b); e != nullptr; e = e->next) {
      const TargetCell* cell = e->cell;
      if (cell == nullptr) continue;
      // STATE_META splits the two sections. A meta cell that also has STATE_NO_PREREQ, such as a
      // .c.o marker, falls out of both.
      if (!meta) {
        if (cell->state & STATE_META) continue;
        if (cell == ROOT_TARGET) Put("# ******* ROOT TARGET ********\n");
        if (TARGETS_TARGET != nullptr && TARGETS_TARGET->prereqs != nullptr &&
            TARGETS_TARGET->prereqs->cell == cell)
          Put("# ******* FIRST USER DEFINED TARGET ******\n");
      } else if (!(cell->state & STATE_META) || (cell->state & STATE_NO_PREREQ)) {
        continue;
      }
      DumpTarget(cell, nullptr, cell->state);
    }
  }
}

}  // namespace

void DumpMakefile() {
  Printing p;
  Put("# Dump of vorel macro variables:\n");
  for (int b = 0; b < kTableSize; ++b)
    for (SymbolEntry* e = BucketHead(MacroTable, b); e != nullptr; e = e->next)
      DumpMacro(e, e->flags);
  Put("\n#====================================\n");
  Put("# Dump of targets:\n\n");
  DumpSection(false);
  Put("\n#====================================\n");
  Put("# Dump of inference graph\n\n");
  DumpSection(true);
}

void DumpMacro(const SymbolEntry* entry, uint16_t flags) {
  Printing p;
  Put(entry->name);
  Put(' ');
  if (flags & MACRO_FINAL) Put(':');
  Put("= ");
  Put(entry->value);
  if (flags & MACRO_PRECIOUS) Put("\t # PRECIOUS ");
  Put('\n');
}

void DumpNames(const TargetCell* cell, bool quoted, bool all) {
  Printing p;
  // The group starts with the cell itself; a %-rule instance shares its
  // %-target's name, so the first name is always the cell's own.
  for (const PrereqLink* m = &cell->members; m != nullptr; m = m->next) {
    const TargetCell* c = m == &cell->members ? cell : m->cell;
    if (quoted) Put('\'');
    Put(NameOf(c));
    if (quoted) Put('\'');
    Put(' ');
    if (!all) break;
  }
}

void DumpPrereqList(const PrereqLink* list, const TargetCell* name_source, bool quoted, bool full,
                    uint16_t operator_flags) {
  Printing p;
  for (const PrereqLink* l = list; l != nullptr; l = l->next) {
    // Links without a cell are passed over; name_source and operator_flags matter only with full,
    // quoted only without it.
    if (l->cell == nullptr) continue;
    if (full)
      DumpTarget(l->cell, name_source, operator_flags);
    else
      DumpNames(l->cell, quoted, false);
  }
}

void DumpTarget(const TargetCell* cell, const TargetCell* name_source, uint16_t operator_flags) {
  Printing p;
  // A cell that was merely mentioned, say as a prerequisite, prints nothing; a rule, an attribute
  // or a prerequisite of its own is enough to show it.
  if (!(cell->state & STATE_HAS_RULE) && cell->attrs == 0 && cell->prereqs == nullptr) return;
  // An .UPDATEALL group is printed once, by its representative, whose header lists all the
  // members.
  if (cell->representative != nullptr && cell->representative != cell) return;

  // The prerequisites of such a cell are its rule cells, each printed in full. A '::' target lends
  // them its names and the double colon; a %-target passes null, so each instance prints its own
  // name.
  if (cell->state & STATE_MULTI_RULE) {
    // The first rule cell's state supplies the operator flags for all of them, or 0 when there is
    // none.
    uint16_t first =
        cell->prereqs != nullptr && cell->prereqs->cell != nullptr ? cell->prereqs->cell->state : 0;
    bool meta = (cell->state & STATE_META) != 0;
    if (!meta) first |= kDoubleColon;
    DumpConditionals(cell, cell->cond_macros, true, true);
    // Printed even without conditionals, so a blank line precedes a %-rule in the inference graph.
    Put('\n');
    DumpPrereqList(cell->prereqs, meta ? nullptr : cell, false, true, first);
    return;
  }

  DumpNames(name_source != nullptr ? name_source : cell, false, true);
  // Attribute bits from 17 up have no name in the table and are left out.
  for (uint32_t bit = 0; bit < 17; ++bit) {
    if (!(cell->attrs & (uint32_t{1} << bit))) continue;
    Put(kAttributeNames[bit]);
    if (bit == kSetdirBit) Put(cell->setdir);
    Put(' ');
  }
  Put(':');
  if (operator_flags & kDoubleColon) Put(':');
  if (operator_flags & STATE_EACH_NEWER) Put('!');
  Put(' ');
  DumpPrereqList(cell->prereqs, nullptr, false, false, 0);
  DumpPrereqList(cell->indirect_prereqs, nullptr, true, false, 0);
  Put('\n');
  bool group = (cell->state & STATE_GROUP_RECIPE) != 0;
  if (group) Put("[\n");
  for (const RecipeLine* l = cell->recipe; l != nullptr; l = l->next) DumpRecipeLine(l);
  if (group) Put("]\n\n");
  DumpConditionals(cell, cell->cond_macros, (operator_flags & kDoubleColon) != 0, false);
  Put('\n');
}

void DumpConditionals(const TargetCell* cell, const StringItem* list, bool double_colon,
                      bool global) {
  Printing p;
  // An empty list prints no heading either.
  if (list == nullptr) return;
  DumpNames(cell, false, true);
  Put('.');
  Put(global ? "GLOBAL" : "");
  Put("CONDITIONALS ");
  Put(double_colon ? "::" : ":");
  Put('\n');
  for (const StringItem* s = list; s != nullptr; s = s->next) {
    Put('\t');
    Put(s->text);
    Put('\n');
  }
}

void DumpRecipeLine(const RecipeLine* line) {
  Printing p;
  Put('\t');
  // The prefixes come out in this fixed order, however the line was written: all four flags give
  // "@-+%".
  if (line->flags & ATTR_SILENT) Put('@');
  if (line->flags & ATTR_IGNORE) Put('-');
  if (line->flags & ATTR_USESHELL) Put('+');
  if (line->flags & ATTR_SWAP) Put('%');
  const char* text = line->text != nullptr ? line->text : "";
  // Copies up to each newline and puts a backslash before it, leaving the stored text as it is. A
  // text that ends in a newline therefore gives an empty last line.
  for (const char* nl; (nl = std::strchr(text, '\n')) != nullptr; text = nl + 1) {
    Out.append(text, static_cast<size_t>(nl - text));
    Put("\\\n");
  }
  Put(text);
  Put('\n');
}
