// Search paths (.SOURCE lists) and library members.
#pragma once

struct TargetCell;

/// The part of name from its last "." on, or ".NULL" when there is none.
const char* SuffixOf(const char* name);
/// Finds the target's file along the .SOURCE lists and sets its time (mode
/// 0), also its file_name (mode 1), or file_name only when found (mode -1).
void LocateTarget(TargetCell* cell, int mode, int refresh);
/// 1 when the file was found in the list of list_cell.
int SearchSourceList(TargetCell* cell, TargetCell* list_cell, int mode, int refresh);
