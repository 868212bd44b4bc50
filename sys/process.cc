#include "sys/process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

// The file that a PATH search for name finds: the first executable regular
// file of that name in the PATH directories (an empty entry is the current
// directory). A name with a slash is itself.
std::string FindProgram(const char* name) {
  if (std::strchr(name, '/') != nullptr) return name;
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/bin:/usr/bin";
  size_t start = 0;
  for (;;) {
    size_t end = dirs.find(':', start);
    std::string dir =
        dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string file = (dir.empty() ? std::string(".") : dir) + "/" + name;
    struct stat st {};
    if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0)
      return file;
    if (end == std::string::npos) return std::string();
    start = end + 1;
  }
}

int Spawn(pid_t* pid, char* const* argv, const posix_spawnattr_t* attr) {
  int rc = posix_spawnp(pid, argv[0], nullptr, attr, argv, environ);
  if (rc != ENOEXEC) return rc;
  // A program file in no format the system knows is a script of commands
  // for the standard shell, as for the usual search-and-run.
  std::string file = FindProgram(argv[0]);
  if (file.empty()) return rc;
  std::vector<char*> words;
  words.push_back(const_cast<char*>("/bin/sh"));
  words.push_back(file.data());
  for (char* const* a = argv + 1; *a != nullptr; ++a) words.push_back(*a);
  words.push_back(nullptr);
  return posix_spawn(pid, "/bin/sh", nullptr, attr, words.data(), environ);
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
  int rc = Spawn(&pid, argv, &attr);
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
