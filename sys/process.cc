#include "sys/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/mman.h>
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

int Spawn(pid_t* pid, char* const* argv, const posix_spawnattr_t* attr,
          const posix_spawn_file_actions_t* actions = nullptr) {
  int rc = posix_spawnp(pid, argv[0], actions, attr, argv, environ);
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
  return posix_spawn(pid, "/bin/sh", actions, attr, words.data(), environ);
}

// Flushes vorel's own output and blocks the signals it acts on, so that
// none arrives between starting a child and noting it; *old receives the
// mask to give the child and to restore.
void BlockInterruptsForSpawn(sigset_t* blocked, sigset_t* old) {
  std::fflush(stdout);
  std::fflush(stderr);
  sigemptyset(blocked);
  sigaddset(blocked, SIGINT);
  sigaddset(blocked, SIGTERM);
  sigaddset(blocked, SIGHUP);
  pthread_sigmask(SIG_BLOCK, blocked, old);
}

}  // namespace

int RunProgram(char* const* argv, int* error) {
  sigset_t blocked, old;
  BlockInterruptsForSpawn(&blocked, &old);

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

bool StartProcess(char* const* argv, const ProcessSetup& setup, ChildProcess* child, int* error) {
  sigset_t blocked, old;
  BlockInterruptsForSpawn(&blocked, &old);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setsigmask(&attr, &old);
  short flags = POSIX_SPAWN_SETSIGMASK;
  if (setup.own_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (setup.null_stdin) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (setup.out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, setup.out_fd, 1);
  if (setup.err_fd >= 0) posix_spawn_file_actions_adddup2(&actions, setup.err_fd, 2);
  // The child changes directory itself: vorel's own directory at the time
  // of the start does not decide where a command runs.
  if (setup.dir != nullptr) posix_spawn_file_actions_addchdir_np(&actions, setup.dir);
  pid_t pid = 0;
  int rc = Spawn(&pid, argv, &attr, &actions);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (rc != 0) {
    if (error != nullptr) *error = rc;
    return false;
  }
  child->pid = pid;
  child->pidfd = OpenPidFd(pid);
  if (child->pidfd >= 0) (void)fcntl(child->pidfd, F_SETFD, FD_CLOEXEC);
  return true;
}

int WaitForChildren(ChildProcess* children, int count, int extra_fd, int timeout_ms,
                    int* status) {
  sigset_t blocked, old;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &blocked, &old);
  int found = -1;
  bool all_fds = true;
  std::vector<struct pollfd> fds;
  for (int i = 0; i < count && found < 0; ++i) {
    int st = 0;
    pid_t r = waitpid(static_cast<pid_t>(children[i].pid), &st, WNOHANG);
    if (r == static_cast<pid_t>(children[i].pid) || (r < 0 && errno == ECHILD)) {
      found = i;
      *status = r < 0 ? -1 : st;
    }
    if (children[i].pidfd < 0) all_fds = false;
    fds.push_back({children[i].pidfd, POLLIN, 0});
  }
  if (found < 0 && PendingSignal() == 0) {
    if (extra_fd >= 0) fds.push_back({extra_fd, POLLIN, 0});
    // Without pidfds the wait looks again every few milliseconds.
    struct timespec tick = {0, 5 * 1000 * 1000};
    struct timespec limit = {timeout_ms / 1000, (timeout_ms % 1000) * 1000L * 1000L};
    const struct timespec* wait = timeout_ms >= 0 ? &limit : nullptr;
    if (!all_fds && (wait == nullptr || timeout_ms > 5)) wait = &tick;
    (void)ppoll(fds.data(), fds.size(), wait, &old);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (found >= 0 && children[found].pidfd >= 0) {
    close(children[found].pidfd);
    children[found].pidfd = -1;
  }
  return found;
}

void SignalChild(const ChildProcess& child, bool group, int sig) {
  if (child.pid <= 0) return;
  if (!group || kill(-static_cast<pid_t>(child.pid), sig) != 0)
    kill(static_cast<pid_t>(child.pid), sig);
}

void KillChild(const ChildProcess& child, bool group) { SignalChild(child, group, SIGKILL); }

int CreateCaptureFile() { return static_cast<int>(memfd_create("vorel-output", MFD_CLOEXEC)); }

std::string TakeCapture(int fd) {
  std::string text;
  if (fd < 0) return text;
  if (lseek(fd, 0, SEEK_SET) == 0) {
    char buf[8192];
    for (;;) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(buf, static_cast<size_t>(n));
    }
  }
  close(fd);
  return text;
}

bool CaptureEmpty(int fd) { return fd < 0 || lseek(fd, 0, SEEK_END) <= 0; }

bool CopyCapture(int fd, int to) {
  if (fd < 0) return false;
  bool any = false;
  if (lseek(fd, 0, SEEK_SET) == 0) {
    char buf[65536];
    for (;;) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      any = true;
      WriteStream(to, std::string(buf, static_cast<size_t>(n)));
    }
  }
  close(fd);
  return any;
}

void WriteStream(int fd, const std::string& text) {
  std::fflush(fd == 1 ? stdout : stderr);
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

bool OutputsShareFile() {
  struct stat a {}, b {};
  if (fstat(1, &a) != 0 || fstat(2, &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
