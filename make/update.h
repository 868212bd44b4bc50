// Target update: deciding whether targets are out of date and making them.
#pragma once

struct TargetCell;
struct PrereqLink;
struct SymbolEntry;

/// Set by the driver while it makes a candidate makefile.
extern bool MakingMakefile;

/// Makes .ROOT and everything below it; 0 when done, 1 when a target was
/// out of date under -q (or missing while MakingMakefile).
int MakeRoot();
/// Makes one target in a .SETDIR context (null: the start directory).
/// 0 done, 1 still running, -1 stop.
int MakeTarget(TargetCell* target, TargetCell* context);
/// Clears the made marks and time, then makes the target in its own context.
void RemakeTarget(TargetCell* target);
/// 1 when a visited target must be made again in context.
int RevisitTarget(TargetCell* target, PrereqLink* link, TargetCell* context);
/// The shared copy of a directory name; equal names give the same pointer.
const char* InternDirName(const char* name);
/// The path from directory from to directory to; owned by the caller.
char* RelativePath(const char* from, const char* to);
/// A copy of a prerequisite list with the same cells and flags.
PrereqLink* CopyPrereqList(PrereqLink* list);
/// Frees a macro entry's value and sets it to null; null is ignored.
void ClearMacroValue(SymbolEntry* entry);
