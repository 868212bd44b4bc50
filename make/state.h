// The state file that remembers recipes between runs.
#pragma once

struct TargetCell;
struct RecipeLine;

/// Reads the state file when one is in use.
void ReadStateFile();
/// 1 when the target's recorded recipe checksum differs from the current one.
int StateChanged(TargetCell* target, RecipeLine** slots, int slot_count);
/// Writes the state file when one is in use and it changed; guards itself
/// against re-entry.
void WriteStateFile();
