// The -p printout of everything that was read.
#pragma once

#include <cstdint>

struct SymbolEntry;
struct TargetCell;
struct PrereqLink;
struct RecipeLine;
struct StringItem;

/// Prints the macro table, the targets and the inference graph to standard
/// output. Changes nothing.
void DumpMakefile();

// The pieces of the printout. Each prints to standard output.

/// One macro: NAME = value, or NAME := value when flags has MACRO_FINAL.
void DumpMacro(const SymbolEntry* entry, uint16_t flags);
/// One target (or a '::' container with its rule cells) as a rule. The
/// names come from name_source when it is not null; operator_flags give the
/// "::" (0x0002) and "!" (STATE_EACH_NEWER) of the operator.
void DumpTarget(const TargetCell* cell, const TargetCell* name_source, uint16_t operator_flags);
/// The names of cell's .UPDATEALL group (only cell's own unless all), each
/// followed by a blank, in single quotes when quoted.
void DumpNames(const TargetCell* cell, bool quoted, bool all);
/// Each cell of list: with full, as a whole target (DumpTarget); otherwise
/// its first name (DumpNames).
void DumpPrereqList(const PrereqLink* list, const TargetCell* name_source, bool quoted, bool full,
                    uint16_t operator_flags);
/// The conditional macro texts of list under the cell's names.
void DumpConditionals(const TargetCell* cell, const StringItem* list, bool double_colon,
                      bool global);
/// One recipe line: a tab, its prefix characters, its text with continued
/// lines ended by a backslash.
void DumpRecipeLine(const RecipeLine* line);
