// Path names: splitting and joining with the DIRBRKSTR / DIRSEPSTR settings.
#pragma once

#include <string>
#include <vector>

/// Whether c is one of the DIRBRKSTR characters.
bool IsPathBreak(char c);

/// Points into name at its last component (no copy).
char* BaseName(char* name);
/// Cuts name in place before its last component and returns it, or returns a
/// shared empty string when name has no directory part.
char* DirName(char* name);
/// Joins directory and file in a shared buffer that the next call
/// overwrites. Either argument may be null or empty.
char* JoinPath(const char* directory, const char* file);
/// The components of path between runs of DIRBRKSTR characters (null or
/// empty gives none).
std::vector<std::string> PathComponents(const char* path);
/// The path from directory from to directory to; owned by the caller.
char* RelativePath(const char* from, const char* to);
/// The shared copy of a directory name; equal names give the same pointer.
/// A null name gives "". Never freed.
const char* InternDirName(const char* name);
/// Forgets the shared directory names (for a new run; they are not freed).
void ResetDirNames();
