// Child processes at the operating-system level: starting a program with
// an argument vector and waiting for it, interruptibly.
#pragma once

/// Starts argv[0] (searched along PATH when it has no slash) with argv and
/// the current environment, and waits for it to end. Returns its wait
/// status (exit code in bits 8 to 15, 0 in the low byte after a normal
/// exit; the signal number in the low bits when it was killed), or -1 when
/// it could not be started, with the error code in *error.
/// A SIGINT or SIGTERM that vorel receives meanwhile is recorded (see
/// PendingSignal) and passed on to the child; the wait goes on until the
/// child has ended, so the caller decides what the signal means.
int RunProgram(char* const* argv, int* error);
/// The system's text for an error code; points into static storage.
const char* ErrorText(int error);
