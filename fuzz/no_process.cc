// Child processes for the fuzz target: none is ever started. Every command
// "runs" at once and succeeds with no output, so a makefile under test can
// name any program and nothing happens outside the process.

#include <cstring>
#include <string>

#include "sys/process.h"

int RunProgram(char* const*, int*) { return 0; }

const char* ErrorText(int error) { return std::strerror(error); }

bool StartProcess(char* const*, const ProcessSetup&, ChildProcess* child, int*) {
  child->pid = 1;
  child->pidfd = -1;
  return true;
}

// The first child has always ended, with success.
int WaitForChildren(ChildProcess*, int count, int, int, int* status) {
  if (count == 0) return -1;
  *status = 0;
  return 0;
}

void SignalChild(const ChildProcess&, bool, int) {}
void KillChild(const ChildProcess&, bool) {}
int CreateCaptureFile() { return -1; }
std::string TakeCapture(int) { return std::string(); }
bool CaptureEmpty(int) { return true; }
bool CopyCapture(int, int) { return false; }
void WriteStream(int, const std::string&) {}
bool OutputsShareFile() { return true; }
