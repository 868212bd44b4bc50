#include "sys/process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sys/os.h"

extern char** environ;

namespace {

int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

// Waits for pid while the interrupt and termination signals are blocked in
// this thread; they are let in only inside ppoll (or the fallback waitpid),
// so a signal cannot slip in between looking at PendingSignal and starting
// to wait. Each signal seen is passed on to the child.
int WaitInterruptibly(pid_t pid, const sigset_t* wait_mask, const sigset_t* blocked) {
  int pidfd = OpenPidFd(pid);
  bool forward = PendingSignal() != 0;
  int status = 0;
  for (;;) {
    if (forward && PendingSignal() != 0) kill(pid, PendingSignal());
    forward = false;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) {
      status = -1;
      break;
    }
    if (pidfd >= 0) {
      struct pollfd p = {pidfd, POLLIN, 0};
      if (ppoll(&p, 1, nullptr, wait_mask) < 0 && errno == EINTR) forward = true;
    } else {
      pthread_sigmask(SIG_SETMASK, wait_mask, nullptr);
      r = waitpid(pid, &status, 0);
      int saved = errno;
      pthread_sigmask(SIG_BLOCK, blocked, nullptr);
      if (r == pid) break;
      if (r < 0 && saved == EINTR)
        forward = true;
      else if (r < 0) {
        status = -1;
        break;
      }
    }
  }
  if (pidfd >= 0) close(pidfd);
  return status;
}

}  // namespace

int RunProgram(char* const* argv, int* error) {
  std::fflush(stdout);
  std::fflush(stderr);
  sigset_t blocked, old;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &blocked, &old);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with the signal mask vorel had before blocking.
  posix_spawnattr_setsigmask(&attr, &old);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (error != nullptr) *error = rc;
    return -1;
  }
  int status = WaitInterruptibly(pid, &old, &blocked);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (status == -1 && error != nullptr) *error = errno;
  return status;
}

const char* ErrorText(int error) { return std::strerror(error); }
