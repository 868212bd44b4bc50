// An unnamed scratch file that child processes inherit: a run and the runs
// it starts append to it, and the first run reads it back. It has no name,
// so nothing is left behind however the run ends.
#pragma once

#include <string>

/// Creates the file in directory (TMPDIR or /tmp when null) and removes its
/// name at once. Returns its descriptor (inherited by children), or -1.
int CreateSharedScratch(const char* directory);
/// True when fd is an open descriptor of a regular file.
bool IsSharedScratch(int fd);
/// Appends text at the end of the file, in one write where the system
/// allows it; 0 on success.
int AppendToScratch(int fd, const std::string& text);
/// The whole content of the file, read from its start.
std::string ReadScratch(int fd);
