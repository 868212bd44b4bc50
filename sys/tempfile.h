// Temporary files: named, registered with a target, removed when it is done.
#pragma once

struct TargetCell;

/// Removes the temporary files recorded for target (or reports them as left
/// under -vt). A null target does nothing.
void RemoveTempFiles(TargetCell* target);
