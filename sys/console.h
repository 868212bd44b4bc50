// The console copy of -C: everything the program and its commands write to
// standard output and standard error also goes to a file.
#pragma once

/// Starts the copy into the file named by name ("+name" appends, else the
/// file is emptied). Handles 1 and 2 become pipes read by a copying thread,
/// which passes each byte on to the original handle and to the file; child
/// processes inherit the pipes, so their output is copied too. 0 on
/// success; -1 when the file cannot be opened for writing or the copy
/// cannot be set up (nothing is changed then).
int DuplicateConsole(const char* name);
/// Ends the copy: puts the original handles back, copies what is still
/// waiting in the pipes and closes the file. Does nothing when no copy runs.
void CloseConsoleCopy();
