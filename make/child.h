// Child processes: running one command at a time and handling its end.
#pragma once

#include <cstdint>

struct TargetCell;

/// Runs one command (or a group file) for target; returns 0.
int RunCommand(char* command, bool group, bool execute, TargetCell* target, bool ignore,
               bool use_shell, bool last);
/// The argument vector for a command: through SHELL or GROUPSHELL when asked
/// or needed, else the command's own words. Owned by the caller.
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
/// Reports and reacts to a command's wait status.
void HandleCommandStatus(int status, bool ignore, bool aborted, TargetCell* target);
/// 0 when the file was removed; 1 when it does not exist or is a directory.
int RemoveTargetFile(const char* name);
/// Completes a target: new time stamp, temporary files removed, .REMOVE.
void UpdateTimeStamp(TargetCell* target);
