// The state file that remembers recipes between runs.
#pragma once

#include <cstdint>

struct TargetCell;
struct RecipeLine;

/// One remembered target: the checksum of its recipe as made from one
/// directory.
struct StateRecord {
  const char* name = nullptr;  // owned copy when read; the target's own name when added
  uint32_t name_hash = 0;      // HashName of name; never stored in the file
  int16_t rule_number = 0;     // '::' rule index, 0 for an ordinary target
  uint32_t dir_hash = 0;       // HashName of PWD when the target was checked
  uint32_t checksum = 0;
  StateRecord* next = nullptr;

  // Beside the record: the next record of the same name, and a checksum
  // that takes effect only once its target has been made.
  StateRecord* next_same = nullptr;
  TargetCell* pending_cell = nullptr;
  uint32_t pending = 0;
  bool owns_name = false;
};

/// Reads the state file named by .KEEP_STATE, when there is one. A file
/// that cannot be read is not an error; a damaged one gives what it can.
void ReadStateFile();
/// 1 when the target's recorded recipe checksum differs from the current one
/// (its name, '::' number, PWD and the expanded lines of the slots).
int StateChanged(TargetCell* target, RecipeLine** slots, int slot_count);
/// Writes the state file when one is in use and it changed; guards itself
/// against re-entry. The old file is replaced in one step.
void WriteStateFile();

/// The state file's name; null or empty when none is in use.
const char* StateFileName();
/// The first record of the list (file order, then records added this run).
const StateRecord* FirstStateRecord();
/// Forgets the records and the file name (for tests).
void ResetStateFile();
