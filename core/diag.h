// Diagnostics and the two ways out of the process.
#pragma once

#include <cstdint>
#include <cstdio>

/// Name at the head of every message.
extern const char* ProgramName;
/// Cleared while the built-in configuration is read.
extern bool WarningsEnabled;
/// Set once .ERROR has started to be made; guards AbortRun.
extern bool Quitting;
/// Set when an error has been reported; a run that goes on under -k after
/// one still ends with status 255.
extern bool ErrorReported;

/// Clears -k, reports as an error and stops the run (returns only while
/// .ERROR is being made).
void ReportFatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// Reports an error; stops the run unless -k is in force.
void ReportError(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// The text that an error reported now would begin with, up to and with
/// "Error -- ": for a message that another thread must print as it is.
/// Returns a new string owned by the caller.
char* ErrorPrefix();
/// Reports a warning unless warnings are off or .SILENT is set globally.
void ReportWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// Writes a trace (what -v asks to be shown): the program name, two blanks
/// and the formatted text (which carries its own newline) to stream, stdout
/// or stderr. The output hooks step a status line aside meanwhile.
void Trace(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
/// Set once an allocation has failed.
extern bool MemoryExhausted;
/// The position messages name: the file being read (null when none) and the
/// number of its last line read (wider than 16 bits: generated makefiles run
/// to hundreds of thousands of lines). The input stack keeps them current.
extern const char* PositionName;
extern int32_t LineNumber;

/// Fatal "No more memory"; never returns. It is also the handler of a
/// failed operator new.
[[noreturn]] void NoMoreMemory();
/// Abnormal end: runs the abort hook (which cleans up and makes .ERROR
/// once) and finishes with 255. Returns at once while .ERROR is being made.
void AbortRun();
/// Ordinary end: runs the finish hook (which writes the state file and
/// removes temporary files) and exits with status through the exit seam.
[[noreturn]] void Finish(int status);

/// What ends a run lives above the diagnostics: the top installs it here.
/// on_abort runs first in AbortRun, unless .ERROR is already being made;
/// on_finish runs in Finish before the exit; on_exit runs on every way out
/// of the process, last, just before the exit seam. Null removes a hook.
using RunEndHook = void (*)();
void SetRunEndHooks(RunEndHook on_abort, RunEndHook on_finish, RunEndHook on_exit);

/// The one place the process ends. A unit test may replace it (for example
/// by a function that throws) to observe an exit.
using ExitSeam = void (*)(int status);
void SetExitSeam(ExitSeam seam);

/// Hooks around what vorel writes to the terminal: before is called before
/// a message is written and after once it is out; at_end when the run ends.
/// A status line installs them to step aside; null removes a hook.
using OutputHook = void (*)();
void SetOutputHooks(OutputHook before, OutputHook after, OutputHook at_end);
/// Calls the before and after hooks, for output written outside the three
/// reporting operations (echoed commands, traces).
void BeginOutput();
void EndOutput();

/// Puts the diagnostics' state back as a process starts it: no error
/// reported, warnings on, no position, no output or run-end hooks. The exit
/// seam stays.
void ResetDiagnostics();
