// Path names: splitting and joining with the DIRBRKSTR / DIRSEPSTR settings.
#pragma once

/// Points into name at its last component (no copy).
char* BaseName(char* name);
/// Cuts name in place before its last component and returns it, or returns a
/// shared empty string when name has no directory part.
char* DirName(char* name);
/// Joins directory and file in a shared buffer that the next call
/// overwrites. Either argument may be null or empty.
char* JoinPath(const char* directory, const char* file);
