// Directory changes for .SETDIR targets.
#pragma once

/// Changes into directory for target_name and pushes the old one: 1 on
/// success; 0 when the change failed and ignore is set (fatal otherwise).
int EnterTargetDir(const char* directory, const char* target_name, bool ignore);
/// Returns to the directory on top of the stack and pops it.
void LeaveTargetDir(bool quiet);
/// Recomputes TMD from MAKEDIR and PWD.
void SetTmd();
/// The number of directories waiting on the stack (for checks and tests).
int DirStackDepth();

/// Forgets the directories waiting on the stack without changing back.
void ResetDirStack();
