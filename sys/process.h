// Child processes at the operating-system level: starting a program with
// an argument vector and waiting for it, interruptibly.
#pragma once

#include <string>

/// Starts argv[0] (searched along PATH when it has no slash) with argv and
/// the current environment, and waits for it to end. Returns its wait
/// status (exit code in bits 8 to 15, 0 in the low byte after a normal
/// exit; the signal number in the low bits when it was killed), or -1 when
/// it could not be started, with the error code in *error.
/// A SIGINT, SIGTERM or SIGHUP that vorel receives meanwhile is recorded (see
/// PendingSignal) and passed on to the child; the wait goes on until the
/// child has ended, so the caller decides what the signal means.
int RunProgram(char* const* argv, int* error);
/// The system's text for an error code; points into static storage.
const char* ErrorText(int error);

/// How StartProcess sets up a child.
struct ProcessSetup {
  const char* dir = nullptr;  // the directory it starts in; null: vorel's own
  int out_fd = -1;            // its standard output; -1: vorel's
  int err_fd = -1;            // its standard error; -1: vorel's
  bool null_stdin = false;    // standard input from /dev/null instead of vorel's
  bool own_group = false;     // leads a process group of its own
};

/// A child started by StartProcess: its id and a descriptor that becomes
/// readable when it ends (-1 when the system gives none).
struct ChildProcess {
  long pid = 0;
  int pidfd = -1;
};

/// Starts argv[0] as RunProgram does, without waiting for it. True on
/// success; false with the error code in *error.
bool StartProcess(char* const* argv, const ProcessSetup& setup, ChildProcess* child, int* error);
/// Waits until one of the count children ends, a signal is pending,
/// extra_fd (when not -1) is readable, or timeout_ms (when not -1) has
/// passed. Returns the index of the child that
/// ended, with its wait status in *status (its pidfd closed), or -1 when
/// it returned for a signal or extra_fd (or spuriously); the caller looks
/// again.
int WaitForChildren(ChildProcess* children, int count, int extra_fd, int timeout_ms,
                    int* status);
/// Sends sig to the child, to its whole process group when it leads one.
void SignalChild(const ChildProcess& child, bool group, int sig);
/// Ends the child (its group when it leads one) at once, without a chance to clean up.
void KillChild(const ChildProcess& child, bool group);
/// A fresh unnamed file for a child's output, or -1.
int CreateCaptureFile();
/// Everything written to a capture file; closes it.
std::string TakeCapture(int fd);
/// True when nothing was written to the capture file (or fd is -1).
bool CaptureEmpty(int fd);
/// Writes everything written to a capture file to fd to (1 or 2), a piece
/// at a time, and closes the capture file. False when nothing was written.
bool CopyCapture(int fd, int to);
/// Writes all of text to standard output (fd 1) or standard error (fd 2).
void WriteStream(int fd, const std::string& text);
/// True when standard output and standard error are one file.
bool OutputsShareFile();
