#include "sys/capture_watch.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

struct Watch {
  int fd = -1;  // a duplicate of the file's descriptor, valid whatever the caller closes
  uint64_t limit = 0;
  std::string message;
  std::thread thread;
  std::mutex lock;
  std::condition_variable wake;
  bool stop = false;
  std::atomic<bool> passed{false};
};

Watch* Current = nullptr;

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

void Run(Watch* w) {
  std::unique_lock<std::mutex> hold(w->lock);
  while (!w->stop) {
    w->wake.wait_for(hold, std::chrono::milliseconds(10));
    if (w->stop) break;
    struct stat st;
    if (fstat(w->fd, &st) != 0 || static_cast<uint64_t>(st.st_size) <= w->limit) continue;
    w->passed = true;
    std::fputs(w->message.c_str(), stderr);
    std::fflush(stderr);
    KillHolders(st.st_dev, st.st_ino);
    break;
  }
}

}  // namespace

void StartCaptureWatch(FILE* file, uint64_t limit, const char* message) {
  if (Current != nullptr || file == nullptr) return;
  Watch* w = new Watch;
  w->fd = dup(fileno(file));
  w->limit = limit;
  w->message = message;
  if (w->fd < 0) {
    delete w;
    return;
  }
  // The watch takes no signals: they go to the thread that waits for the
  // command and passes them on.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  w->thread = std::thread(Run, w);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  Current = w;
}

bool StopCaptureWatch() {
  Watch* w = Current;
  if (w == nullptr) return false;
  Current = nullptr;
  {
    std::lock_guard<std::mutex> hold(w->lock);
    w->stop = true;
  }
  w->wake.notify_all();
  w->thread.join();
  close(w->fd);
  bool passed = w->passed;
  delete w;
  return passed;
}
