// What kind of file a name stands for, and where its symbolic links lead:
// for files that vorel keeps between runs and must never mistake for
// something else.
#pragma once

/// The kind of file a name stands for, after following symbolic links.
enum class PathKind {
  kAbsent,   // no such file (or a link that leads nowhere)
  kRegular,  // a regular file
  kOther,    // a directory, a named pipe, a device, a socket
  kUnknown,  // the system could not tell (no permission, a loop of links)
};

/// The kind of file at path, following symbolic links; no file is opened.
PathKind KindOfPath(const char* path);
/// True when path itself is a symbolic link.
bool IsSymbolicLink(const char* path);
/// The full name of the file that path leads to once every symbolic link is
/// followed; null when it cannot be found. Owned by the caller.
char* ResolveLinks(const char* path);
/// Reads up to size bytes from the start of the regular file at path into
/// buf; the number read, or -1 when the file cannot be opened.
long ReadFileStart(const char* path, char* buf, unsigned long size);
