// The status line: on a terminal, one line at the bottom of standard error
// that says how far the build is while targets are made.
#pragma once

#include <cstdint>

struct TargetCell;

/// Decides whether the status line is shown in this run (standard error a
/// terminal that can move the cursor, not -n/-q/-t/-p, not turned off) and
/// starts its clock. Called once before targets are made.
void ProgressStart();
/// True while the line is shown in this run (so its figures are worth
/// counting).
bool ProgressActive();
/// A recipe of target started running.
void ProgressTargetStarted(const TargetCell* target);
/// Target is complete (made, or failed); its recipe no longer runs.
void ProgressTargetDone(const TargetCell* target);
/// The number of targets known to be still waiting to be made.
void ProgressToGo(int64_t count);
/// Takes the line off the screen before anything else is written to the
/// terminal; ProgressResume draws it again. Calls may nest.
void ProgressSuspend();
void ProgressResume();
/// Removes the line for good (the end of the run, an error, an interrupt).
void ProgressEnd();
/// Forgets everything (for tests that run twice in a process).
void ResetProgress();
