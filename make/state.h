// The state file that remembers recipes between runs.
#pragma once

/// Writes the state file when one is in use and it changed; guards itself
/// against re-entry.
void WriteStateFile();
