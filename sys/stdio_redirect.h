// Files of the macro functions, and standard output taken over by a file
// while $(shell) captures a command's output.
#pragma once

#include <cstdio>

/// Creates name exclusively (mode 0600) and opens it for update. Null when
/// it cannot be created; *taken is then set when a file of that name exists.
FILE* CreatePrivateFile(const char* name, bool* taken);
/// Opens name for update, emptying it ("w+"); null on failure.
FILE* OpenForUpdate(const char* name);
/// Opens name for writing, replacing its contents ("w"); null on failure.
FILE* OpenForWriting(const char* name);
/// Makes file the standard output of the process (handle 1); what the
/// program printed before goes out first. The first call after a restore
/// keeps a duplicate of the standard output it replaces. 0 on success.
int RedirectStdout(FILE* file);
/// Puts back the standard output that the first RedirectStdout replaced.
/// Does nothing when none is saved.
void RestoreStdout();
