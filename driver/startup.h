// The start-up sequence: reading phases and the hand-over to the make engine.
#pragma once

#include <cstdio>

struct TargetCell;

/// Puts every piece of program-wide state back as a process starts it and
/// installs what ends a run (the abort and finish hooks of the diagnostics),
/// so that a second run in the same process behaves as the first.
void ResetRunState();
/// Turns a VPATH macro into a .SOURCE rule.
void ApplyVpath();
/// Opens the start-up file as MAKESTARTUP says; name_out receives the last
/// name tried (owned by the caller). Returns the open file or null.
FILE* FindStartupFile(char** name_out);
/// The whole run: start-up, reading, making; ends through Finish.
[[noreturn]] void RunMain(int argc, char** argv);
