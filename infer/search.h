// Search paths (.SOURCE lists) and library members.
#pragma once

#include "core/targets.h"

/// The path recorded by the running search; owned, null when none. Lives
/// only from the start of one LocateTarget call to its end.
extern char* FoundPath;

/// The part of name from its last "." on (pointing into name), or ".NULL"
/// when name is null or has no "." at all. No allocation.
const char* SuffixOf(const char* name);
/// Finds the target's file along .SOURCE.suffix and then .SOURCE, and for a
/// library member in its library; sets its time (mode 0), also its
/// file_name (mode 1), or file_name only when the file was found (mode -1).
/// refresh is handed to GetFileStamp.
void LocateTarget(TargetCell* cell, int mode, int refresh);
/// The time of a file named name and not known as a target, found as
/// LocateTarget finds it (mode 0) for a cell of its own; 0 when none is.
TimeStamp SearchName(const char* name);
/// Tries each directory of list_cell's prerequisites in order; 1 when the
/// file was found there. Sets the cell's time unless the list is empty, and
/// records the path in FoundPath when mode is not 0.
int SearchSourceList(TargetCell* cell, TargetCell* list_cell, int mode, int refresh);

/// Forgets the remembered .SOURCE cell (for tests that start afresh).
void ResetSearch();
