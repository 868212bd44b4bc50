// Child processes: running one command at a time and handling its end.
#pragma once

#include <cstdint>

struct TargetCell;

/// While set, finishing the last line of a recipe does not complete the
/// target; the caller does it (the '!' operator).
extern bool CompletionDeferred;
/// Set when a command failed under -k without being ignored; the run then
/// ends with status 255 once everything else was made.
extern bool FailedContinuing;

/// Runs one command (or a group file) for target; returns 0.
int RunCommand(char* command, bool group, bool execute, TargetCell* target, bool ignore,
               bool use_shell, bool last);
/// The argument vector for a command: through SHELL or GROUPSHELL when asked
/// or needed, else the command's own words split in place. The vector
/// belongs to this module and is reused by the next call; its entries point
/// into command or at the shell macros' values.
char** BuildArgv(bool group, bool use_shell, char* command);
/// Runs one command and handles its end; returns 0.
int SpawnAndWait(TargetCell* target, bool ignore, bool group, bool last, bool use_shell,
                 char* command);
/// Fills the child record and marks it pending.
void NoteChild(TargetCell* target, bool ignore);
/// Handles the end of the pending child, if any.
void ChildDone(int status);
/// Ends the command in progress, if any; its completion is handled as a
/// failure without a report.
void AbortChild();
/// Waits for a child to end; with one child at a time returns 1 at once.
int WaitForChild(int which);
/// The error code of a wait status: the exit code (0 to 255) after a normal
/// exit, -1 for a low byte of 15, else 128 plus the signal number; a failed
/// start (-1) gives 255.
int DecodeWaitStatus(int status);
/// Reports and reacts to a command's wait status.
void HandleCommandStatus(int status, bool ignore, bool aborted, TargetCell* target);
/// Removes a failed target's file unless the target is precious (a file
/// that existed before it was made counts as precious), and says so.
void RemoveFailedTargetFile(const TargetCell* target);
/// True when the target's file is kept after its command failed or was
/// interrupted.
bool KeepsFileOnFailure(const TargetCell* target);
/// 0 when the file was removed; 1 when it does not exist or is a directory.
int RemoveTargetFile(const char* name);
/// Completes a target: new time stamp, temporary files removed, .REMOVE.
void UpdateTimeStamp(TargetCell* target);
/// Forgets the child record and the run's failure mark (for tests).
void ResetChildState();
