// Target update: deciding whether targets are out of date and making them.
#pragma once

struct TargetCell;
struct PrereqLink;
struct SymbolEntry;

/// Set by the driver while it makes a candidate makefile.
extern bool MakingMakefile;

/// Makes .ROOT and everything below it. 0 when done; 1 when a target was
/// out of date under -q (or missing while MakingMakefile); 255 when a
/// command failed under -k (everything else that could be made was made).
int MakeRoot();
/// What MakeTarget did: the target is done (made, or failed under -k, or left
/// unmade where its parent will see it), it or something below it is
/// still in flight (several process slots), or the run stops (-q found a
/// target out of date, or a makefile cannot be made).
enum class MakeResult { kDone, kRunning, kStop };
/// Makes one target in a .SETDIR context (null: the start directory).
MakeResult MakeTarget(TargetCell* target, TargetCell* context);
/// Clears the made marks and time, then makes the target in its own context.
void RemakeTarget(TargetCell* target);
/// 1 when a visited target must be made again in context (the link may then
/// hold a fresh copy of it); 0 when not.
int RevisitTarget(TargetCell* target, PrereqLink* link, TargetCell* context);
/// A copy of a prerequisite list with the same cells and flags; the links
/// belong to the caller. Null for null.
PrereqLink* CopyPrereqList(PrereqLink* list);
/// Replaces the cell of link, one of target's prerequisites, by the targets
/// that names (an expanded dynamic prerequisite) names: the first new one
/// goes into link itself, the others into new links with LINK_INFERRED
/// right after it, in order. Names already in the list are skipped. When
/// nothing new is named (also for a blank text), the link's cell becomes
/// null and its flags 0. names is restored before return. Returns link.
PrereqLink* SpliceDynamicPrereq(TargetCell* target, PrereqLink* link, char* names);
/// Frees a macro entry's value and sets it to null; null is ignored.
void ClearMacroValue(SymbolEntry* entry);
/// Forgets the run state of the make engine (for tests).
void ResetMakeState();
