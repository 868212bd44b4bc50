// The child table: the recipes that run at the same time when more than
// one process slot is allowed, their commands, and their captured output.
#pragma once

#include <string>
#include <vector>

#include "sys/process.h"

struct TargetCell;
struct RecipeLine;

/// One recipe in progress. Its lines run one after another, each command a
/// child of its own; between two commands the job keeps its slot.
struct Job {
  TargetCell* target = nullptr;    // the target (representative) being made
  RecipeLine* next_line = nullptr;  // the next line to run; null after the last
  bool group_done = false;         // a group recipe's one command was started
  bool ended = false;              // no line is left: the target is to be completed
  bool attention = false;          // the command ended; the engine continues the job
  bool failed = false;             // a command failed for real: the target stays unmade
  // The '!' operator: the newer prerequisites, one pass of the recipe each.
  std::vector<std::string> each;
  size_t each_next = 0;
  // The command running, if any.
  ChildProcess child;
  bool running = false;
  bool ignore = false;    // its failure is ignored
  int out_fd = -1;        // capture of its standard output (and error when shared)
  int err_fd = -1;        // capture of its standard error
  std::string echo;       // its echo line(s), shown with its output
  std::string dir;        // the directory its commands run in
};

/// The number of recipes allowed to run at once in this run (at least 1).
int ProcessSlots();
/// True while the engine runs recipes as jobs (more than one slot, inside
/// the make of .ROOT); false for a run of one process at a time.
bool JobsEnabled();
/// Turns jobs on or off (the make of .ROOT; .REMOVE and .ERROR run in place).
void EnableJobs(bool on);
/// Set once a command failed for real without -k: no new command starts.
bool JobsStopping();
void StopJobs();
/// Takes a slot for a new job: false when every slot is in use or the job
/// server has no token now.
bool TakeJobSlot();
/// A new job for target, holding a slot taken by TakeJobSlot; owned by the table.
Job* NewJob(TargetCell* target);
/// Ends a job whose target is complete: gives its slot back and frees it.
void DropJob(Job* job);
/// The number of jobs in the table.
int JobCount();
/// The jobs in the table, in the order they were started.
const std::vector<Job*>& RunningJobs();
/// Starts argv as the job's command, its output captured, in directory dir.
/// False when it could not be started (the error is reported and handled
/// as a failed command; job->attention is set).
bool StartJobCommand(Job* job, char** argv, const char* dir, bool ignore);
/// Waits until a command ends (or a token may be free when want_token),
/// prints its output and handles its status. Returns false when nothing
/// is running and no token is awaited.
bool WaitForJobs(bool want_token);
/// Every job still in the table after an abort: running commands get the
/// pending signal (or are waited for after an error), their output is
/// printed, and each unfinished target's file is removed unless precious.
void AbortJobs(int signal);
/// Forgets the table (for tests).
void ResetJobs();
