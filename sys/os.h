// The operating-system layer: environment, signals, the current directory,
// file status and removal, the process itself. Nothing outside sys/ calls
// the operating system directly.
#pragma once

#include <cstdint>
#include <cstdio>

/// The variable's value, or null when it is not set.
const char* GetEnv(const char* name);
/// Sets name=value in the environment inherited by children; 0 on success.
int PutEnv(const char* name, const char* value);
/// The process environment as an array of NAME=value strings ending in null.
const char* const* EnvironmentArray();

/// Installs the recording handler for SIGINT, SIGTERM and SIGHUP, leaving alone a
/// signal that was being ignored at start.
void CatchSignals();
/// Puts the default action back on the signals CatchSignals took.
void RestoreSignals();
/// The signal received and not yet acted on, or 0. The handler only records
/// it; the main flow calls AbortRun when it sees it.
int PendingSignal();
/// Forgets the recorded signal (once AbortRun has started for it).
void ClearPendingSignal();
/// Calls AbortRun when a signal is pending (for the places that loop or block).
void CheckSignals();
/// The signal that CheckSignals last acted on, or 0.
int AbortSignal();

/// The current directory as a full path, in a shared buffer that the next
/// call overwrites; null when the system cannot tell.
const char* GetCwd();
/// Changes the current directory; 0 on success, -1 on failure.
int ChangeDir(const char* path);
/// The command-line switch character ("-" on this system, or SWITCHAR's).
char GetSwitchChar();
/// 1 when name starts with a character of DIRBRKSTR, or with a drive letter
/// and a colon when DIRBRKSTR holds the colon; else 0.
int IsAbsolutePath(const char* name);

/// A file time as the system gives it (seconds and nanoseconds) in
/// nanoseconds since the epoch, the scale of every file time of the program.
inline int64_t StampOfStat(int64_t sec, long nsec) { return sec * 1000000000 + nsec; }
/// File status: 0 when path exists (filling the out values when not null),
/// -1 when it does not. The time is in nanoseconds since the epoch.
int StatPath(const char* path, int64_t* mtime, bool* is_dir);
/// Removes a file; 0 on success.
int RemovePath(const char* path);
/// Creates path for writing only when no such name exists yet (mode 0666
/// less the umask). Null on failure; *exists tells whether the name was taken.
FILE* CreateFileExclusive(const char* path, bool* exists);
/// Flushes a stream to the disk and closes it; 0 when every byte got there.
[[nodiscard]] int CloseFileSynced(FILE* file);
/// True when path names a regular file (after following links).
bool IsRegularFile(const char* path);
/// Whether the system can hold a file of this name at all: no component
/// longer than its file-name limit and the whole within its path limit.
bool FileNameFits(const char* name);
/// True when path is absent or a regular file that is not a symbolic link:
/// a file that a new one may be renamed over.
bool IsReplaceableFile(const char* path);
/// Renames from to to, replacing to in one step; 0 on success.
[[nodiscard]] int RenamePath(const char* from, const char* to);

/// The process identifier.
long ProcessId();
/// The directory the running program was installed under: the parent of
/// the directory holding the executable. Owned by the caller; null if unknown.
char* InstallationRoot();

/// Runs fn(arg) on a thread with a stack large enough for deep target
/// graphs and waits for it.
void RunOnLargeStack(void (*fn)(void*), void* arg);
/// size bytes of fresh memory (size a multiple of 2 MiB) aligned to 2 MiB
/// and offered to the system to back with large pages; null when it cannot
/// be had. Never given back.
void* AllocLargePageBlock(size_t size);
