/*
 * Wraps terminal and signal calls; a resize signal only sets a flag, which WindowResized later
 * reads and clears in ordinary code.
 */
#include "sys/terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace {

volatile sig_atomic_t Resized = 0;

void NoteResize(int) { Resized = 1; }

}  // namespace

bool IsTerminal(int fd) { return isatty(fd) == 1; }

int TerminalWidth(int fd) {
  struct winsize size {};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void WatchWindowSize() {
  struct sigaction act {};
  act.sa_handler = NoteResize;
  sigemptyset(&act.sa_mask);
  // Lets restartable system calls go on after a resize instead of failing with EINTR.
  act.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &act, nullptr);
}

bool WindowResized() {
  if (Resized == 0) return false;
  // Several signals between two calls count as one resize.
  Resized = 0;
  return true;
}

void WriteAllTo(int fd, const char* text, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, text, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text += n;
    length -= static_cast<size_t>(n);
  }
}

void BlockSignalsInThisThread() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
}
