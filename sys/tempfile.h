// Temporary files: named, registered with a target, removed when it is done.
#pragma once

#include <cstdio>

struct TargetCell;

/// One temporary file recorded for a target.
struct TempFileRecord {
  char* name = nullptr;  // owned
  FILE* file = nullptr;  // open stream, or null once closed
  TempFileRecord* next = nullptr;
};

/// A fresh temporary file name in directory (TMPDIR when null) with prefix;
/// owned by the caller.
char* TempName(const char* directory, const char* prefix);
/// TempName(null, "mk") followed by suffix, made absolute from the current
/// directory when it is relative, through name_out; with open set,
/// the file is created exclusively and returned (null if that fails).
/// Defines TMPFILE to the name.
FILE* MakeTempName(const char* suffix, bool open, char** name_out);
/// Creates and registers a temporary file for target (.ROOT when null).
/// Failure to create it is fatal.
FILE* OpenGroupFile(const char* suffix, TargetCell* target, char** name_out);
/// Records a temporary file with target (.ROOT when null); name is copied.
void RegisterTempFile(TargetCell* target, FILE* file, const char* name);
/// Closes a registered open file of target (.ROOT when null).
void CloseGroupFile(TargetCell* target, FILE* file);
/// Removes the temporary files recorded for target (or reports them as left
/// under -vt). A null target does nothing.
void RemoveTempFiles(TargetCell* target);
/// Removes (or, under -vt, reports) the temporary files of every target but
/// except (none when null).
void RemoveAllTempFiles(TargetCell* except);
/// Restarts the name counter and forgets which targets hold files (for
/// tests that run twice in a process).
void ResetTempNames();
