// Target cells, prerequisite links and recipe lines: the target graph.
#pragma once

#include <cstdint>

#include "core/symbols.h"

// A file modification time in nanoseconds since the epoch (the file
// system's own resolution); 0 means no file.
using TimeStamp = int64_t;
inline constexpr TimeStamp kStampsPerSecond = 1000000000;

/// The whole seconds of a time stamp (rounded down), as messages print it.
inline long StampSeconds(TimeStamp t) {
  TimeStamp s = t / kStampsPerSecond;
  if (t % kStampsPerSecond < 0) --s;
  return static_cast<long>(s);
}

struct TargetCell;

struct PrereqLink {
  TargetCell* cell = nullptr;
  PrereqLink* next = nullptr;
  uint16_t flags = 0;  // LINK_* bits
};

inline constexpr uint16_t LINK_INFERRED = 0x0008;   // from inference or a dynamic prerequisite
inline constexpr uint16_t LINK_NO_RECIPE = 0x0080;  // came from a rule line without a recipe
inline constexpr uint16_t LINK_DEPFILE = 0x0100;    // named by a compiler's dependency file

struct RecipeLine {
  char* text = nullptr;  // owned, without its prefix characters
  RecipeLine* next = nullptr;
  uint32_t flags = 0;  // attribute bits of the prefix characters
};

/// One owned string in a singly linked list (temporary files, conditional
/// macro texts).
struct StringItem {
  char* text = nullptr;
  StringItem* next = nullptr;
};

struct PrereqIndex;
struct TempFileRecord;

struct TargetCell {
  SymbolEntry* entry = nullptr;          // the name's entry in TargetTable
  SymbolEntry* pushed_macros = nullptr;  // macros pushed for the conditional macros
  PrereqLink members;                    // the .UPDATEALL group, starting with this cell
  TargetCell* representative = nullptr;  // the cell made for the whole group
  TargetCell* made_in = nullptr;         // .SETDIR context of the last make
  TargetCell* next_in_rule = nullptr;    // target list of a rule; %-rule instances
  TargetCell* parent = nullptr;          // the target that last asked for this one
  PrereqLink* prereqs = nullptr;
  PrereqLink* orig_prereqs = nullptr;      // prereqs before dynamic expansion
  PrereqLink* indirect_prereqs = nullptr;  // %-rule instance: indirect prerequisites
  RecipeLine* recipe = nullptr;
  TempFileRecord* temp_files = nullptr;  // removed when the target is done
  StringItem* cond_macros = nullptr;     // name=value texts, newest first
  char* stem = nullptr;                  // text for $*
  char* file_name = nullptr;             // file the target stands for ($@)
  char* library = nullptr;               // library member: the library ($>)
  char* setdir = nullptr;                // .SETDIR directory
  const char* setdir_as_written = nullptr;  // .SETDIR text before its make made it a full path
  int16_t rule_number = 0;               // '::' rule cell: its number
  int16_t rule_count = 0;                // '::' target: rule cells made so far
  uint16_t state = 0;                    // STATE_* bits
  bool in_progress = false;              // its make is under way (a cycle if met again)
  uint32_t attrs = 0;                    // ATTR_* bits
  TimeStamp time = 0;

  // Bookkeeping beside the record: a set of the prerequisite cells for long
  // lists, and the pass in which the cycle check found no cycle below here.
  PrereqIndex* prereq_index = nullptr;
  uint32_t acyclic_pass = 0;
};

// Attributes that makefiles name; the same bits are used in GlobalAttributes
// and in the flags of a recipe line.
inline constexpr uint32_t ATTR_PRECIOUS = 0x00001;     // the file is never removed
inline constexpr uint32_t ATTR_SILENT = 0x00002;       // recipe lines are not echoed
inline constexpr uint32_t ATTR_LIBRARY = 0x00004;      // prerequisites are members
inline constexpr uint32_t ATTR_EPILOG = 0x00008;       // append .GROUPEPILOG
inline constexpr uint32_t ATTR_PROLOG = 0x00010;       // prepend .GROUPPROLOG
inline constexpr uint32_t ATTR_IGNORE = 0x00020;       // errors are ignored
inline constexpr uint32_t ATTR_SYMBOL = 0x00040;       // member named by a symbol
inline constexpr uint32_t ATTR_NOINFER = 0x00080;      // no inference
inline constexpr uint32_t ATTR_UPDATEALL = 0x00100;    // made together by one recipe
inline constexpr uint32_t ATTR_SEQUENTIAL = 0x00200;   // prerequisites one at a time
inline constexpr uint32_t ATTR_SETDIR = 0x00400;       // made in its own directory
inline constexpr uint32_t ATTR_USESHELL = 0x00800;     // run through the shell
inline constexpr uint32_t ATTR_SWAP = 0x01000;         // swap setting for commands
inline constexpr uint32_t ATTR_MKSARGS = 0x02000;      // argument passing convention
inline constexpr uint32_t ATTR_PHONY = 0x04000;        // not a file
inline constexpr uint32_t ATTR_NOSTATE = 0x08000;      // left out of the state file
inline constexpr uint32_t ATTR_IGNOREGROUP = 0x10000;  // "[" opens no group recipe
inline constexpr uint32_t ATTR_GROUP = 0x00800000;     // rule keyword .GROUP
inline constexpr uint32_t ATTR_FIRST = 0x08000000;     // rule keyword .FIRST (recorded only)

// Internal attributes.
inline constexpr uint32_t ATTR_LIBRARY_MEMBER = 0x00020000;     // being made by its library
inline constexpr uint32_t ATTR_GOAL = 0x00040000;               // a goal of the run
inline constexpr uint32_t ATTR_MEMBER_LIBRARY = 0x00080000;     // library part of lib(member)
inline constexpr uint32_t ATTR_OWNS_FILE_NAME = 0x00100000;     // file_name belongs to the cell
inline constexpr uint32_t ATTR_UPDATED = 0x00200000;            // time set by a make this run
inline constexpr uint32_t ATTR_REQUESTED = 0x00400000;          // requested, or its '::' cell
inline constexpr uint32_t ATTR_WHAT_IF = 0x01000000;            // -w / -W target
inline constexpr uint32_t ATTR_SETDIR_INTERNED = 0x02000000;    // setdir is a shared name
inline constexpr uint32_t ATTR_FAILED_CONTINUING = 0x04000000;  // failed under -k
inline constexpr uint32_t ATTR_FAILED = 0x10000000;  // its make failed under -k: parents wait

inline constexpr uint16_t STATE_MARK = 0x0001;                // temporary mark
inline constexpr uint16_t STATE_MULTI_RULE = 0x0002;          // has '::' rules
inline constexpr uint16_t STATE_EACH_NEWER = 0x0004;          // '!' operator
inline constexpr uint16_t STATE_HAS_RULE = 0x0008;            // the cell is a target
inline constexpr uint16_t STATE_NO_RECIPE_NEEDED = 0x0010;    // made without a recipe
inline constexpr uint16_t STATE_GROUP_RECIPE = 0x0020;        // recipe is a group recipe
inline constexpr uint16_t STATE_TIME_KNOWN = 0x0040;          // time is not looked up again
inline constexpr uint16_t STATE_VISITED = 0x0080;             // make engine has been here
inline constexpr uint16_t STATE_SPECIAL = 0x0100;             // special target
inline constexpr uint16_t STATE_PERCENT_REGISTERED = 0x0200;  // in the %-rule graph
inline constexpr uint16_t STATE_RULE_TARGET = 0x0400;         // target of a makefile rule
inline constexpr uint16_t STATE_META = 0x0800;                // %-target or suffix marker
inline constexpr uint16_t STATE_INTERMEDIATE = 0x1000;        // .REMOVE may delete it
inline constexpr uint16_t STATE_NO_PREREQ = 0x2000;           // may not be a prerequisite
inline constexpr uint16_t STATE_TAKE_PARENT_TIME = 0x4000;    // missing: parent's time
inline constexpr uint16_t STATE_MADE = 0x8000;                // finished

/// Read by MakeTargetCell: a lib(member) name yields the member's cell when
/// set, the library's cell otherwise.
extern bool LibraryMemberMode;

/// Finds or creates the cell of a name. name must be writable: the
/// lib(member) form writes terminators into it.
TargetCell* MakeTargetCell(char* name);
/// MakeTargetCell on a copy of name.
TargetCell* MakeTargetCellFor(const char* name);
/// Adds prereq to target's list unless present; returns the holding link.
/// A meta or no-prerequisite cell is fatal unless allow_special is set.
PrereqLink* AddPrereq(TargetCell* target, TargetCell* prereq, bool at_front, bool allow_special);
/// Sets flag on every link of target's prereqs. A long list remembers how
/// far it was flagged, so a repeated call walks only the links appended
/// since; the flag must not be taken off those links in between.
void FlagAllPrereqs(TargetCell* target, uint16_t flag);
/// Frees every link of target's prereqs and empties the list; null accepted.
void ClearPrereqs(TargetCell* target);
/// Tells AddPrereq's index that target's list was changed by other means
/// (a list built or spliced by hand).
void InvalidatePrereqIndex(TargetCell* target);
/// Depth-first cycle search from cell; returns 1 on a cycle when report is
/// false, and a cycle is fatal when report is true.
int CheckCycles(TargetCell* cell, bool report);
/// Appends a recipe line after previous (may be null) and returns it, or
/// returns previous when there is nothing to add.
RecipeLine* AddRecipeLine(const char* text, RecipeLine* previous, bool keep_blanks,
                          bool no_prefixes);
/// Frees a recipe list made by AddRecipeLine, texts included.
void FreeRecipe(RecipeLine* line);
/// Attribute flags of the prefix characters @ - + % at the start of text.
uint32_t RecipePrefixFlags(const char* text);

/// Clears the walk state of the cycle check and the library member mode.
void ResetTargetWalks();
