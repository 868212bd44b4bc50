#include "sys/capture_watch.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

// One thread watches, started with the first watch and kept for the next
// (a makefile may run thousands of $(shell) commands); it looks at the file
// only while holding the lock, so a watch ends cleanly under it.
struct Watcher {
  std::mutex lock;
  std::condition_variable wake;
  bool started = false;
  bool active = false;
  bool passed = false;
  int fd = -1;  // a duplicate of the file's descriptor, valid whatever the caller closes
  uint64_t limit = 0;
  std::string message;
};

// Never destroyed: the watcher thread still waits on it at exit, and a
// condition variable with a waiter cannot be torn down.
Watcher& W = *new Watcher;

bool IsNumber(const char* s) {
  if (*s == 0) return false;
  for (; *s != 0; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

// Kills every other process that has the file (dev, ino) open: the command
// and whatever it started that writes to its output.
void KillHolders(dev_t dev, ino_t ino) {
  DIR* procs = opendir("/proc");
  if (procs == nullptr) return;
  pid_t self = getpid();
  while (dirent* p = readdir(procs)) {
    if (!IsNumber(p->d_name)) continue;
    pid_t pid = static_cast<pid_t>(std::atol(p->d_name));
    if (pid == self) continue;
    std::string fds = std::string("/proc/") + p->d_name + "/fd";
    DIR* dir = opendir(fds.c_str());
    if (dir == nullptr) continue;
    while (dirent* f = readdir(dir)) {
      if (!IsNumber(f->d_name)) continue;
      struct stat st;
      if (stat((fds + "/" + f->d_name).c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino) {
        kill(pid, SIGKILL);
        break;
      }
    }
    closedir(dir);
  }
  closedir(procs);
}

void Run() {
  std::unique_lock<std::mutex> hold(W.lock);
  for (;;) {
    W.wake.wait(hold, [] { return W.active && !W.passed; });
    W.wake.wait_for(hold, std::chrono::milliseconds(10));
    if (!W.active || W.passed) continue;
    struct stat st;
    if (fstat(W.fd, &st) != 0 || static_cast<uint64_t>(st.st_size) <= W.limit) continue;
    W.passed = true;
    std::fputs(W.message.c_str(), stderr);
    std::fflush(stderr);
    KillHolders(st.st_dev, st.st_ino);
  }
}

}  // namespace

void StartCaptureWatch(FILE* file, uint64_t limit, const char* message) {
  if (file == nullptr) return;
  std::lock_guard<std::mutex> hold(W.lock);
  if (W.active) return;
  W.fd = dup(fileno(file));
  if (W.fd < 0) return;
  W.limit = limit;
  W.message = message;
  W.passed = false;
  W.active = true;
  if (!W.started) {
    // The watcher takes no signals: they go to the thread that waits for
    // the command and passes them on.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    std::thread(Run).detach();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    W.started = true;
  }
  W.wake.notify_all();
}

bool StopCaptureWatch() {
  std::lock_guard<std::mutex> hold(W.lock);
  if (!W.active) return false;
  W.active = false;
  close(W.fd);
  W.fd = -1;
  return W.passed;
}
