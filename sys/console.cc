#include "sys/console.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace {

struct CopiedStream {
  int pipe_in = -1;   // read end of the pipe that replaced the handle
  int original = -1;  // a duplicate of the handle as it was
  bool open = false;  // the pipe has not reached its end
};

CopiedStream Streams[2];
int CopyFile = -1;
int Wake[2] = {-1, -1};  // written once when the copy is to end
pthread_t Copier;
bool Running = false;

void WriteAll(int fd, const char* p, size_t n) {
  while (n > 0 && fd >= 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;  // a closed reader loses its copy, not the other one
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// Passes on one read's worth; false at the end of the pipe or when nothing
// is waiting on a pipe that does not block.
bool Pass(CopiedStream& s) {
  char buf[16384];
  ssize_t n = ::read(s.pipe_in, buf, sizeof buf);
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) {
    if (n == 0) s.open = false;
    return false;
  }
  WriteAll(s.original, buf, static_cast<size_t>(n));
  WriteAll(CopyFile, buf, static_cast<size_t>(n));
  return true;
}

void* CopyLoop(void*) {
  for (;;) {
    pollfd fds[3] = {{Streams[0].open ? Streams[0].pipe_in : -1, POLLIN, 0},
                     {Streams[1].open ? Streams[1].pipe_in : -1, POLLIN, 0},
                     {Wake[0], POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i)
      if (fds[i].revents != 0) (void)Pass(Streams[i]);
    if (fds[2].revents != 0) break;
  }
  // The program is ending and has waited for its commands: what they wrote
  // is in the pipes. A process left running in the background may still
  // hold a pipe open, so the pipes are emptied without waiting for their end.
  for (CopiedStream& s : Streams) {
    ::fcntl(s.pipe_in, F_SETFL, ::fcntl(s.pipe_in, F_GETFL) | O_NONBLOCK);
    while (s.open && Pass(s)) {
    }
  }
  return nullptr;
}

void CloseAll(int* fds, int n) {
  for (int i = 0; i < n; ++i)
    if (fds[i] >= 0) ::close(fds[i]);
}

}  // namespace

int DuplicateConsole(const char* name) {
  if (Running || name == nullptr) return -1;
  int mode = O_WRONLY | O_CREAT | O_CLOEXEC;
  if (*name == '+') {
    ++name;
    mode |= O_APPEND;
  } else {
    mode |= O_TRUNC;
  }
  if (*name == 0) return -1;
  int file = ::open(name, mode, 0666);
  if (file < 0) return -1;

  int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1}, wake[2] = {-1, -1};
  int originals[2] = {-1, -1};
  bool ok = ::pipe2(out_pipe, O_CLOEXEC) == 0 && ::pipe2(err_pipe, O_CLOEXEC) == 0 &&
            ::pipe2(wake, O_CLOEXEC) == 0;
  if (ok) {
    // A handle that was closed at start stays without a terminal copy.
    originals[0] = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    originals[1] = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  }
  if (!ok) {
    int all[] = {file, out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1], wake[0], wake[1]};
    CloseAll(all, 7);
    return -1;
  }
  Streams[0] = {out_pipe[0], originals[0], true};
  Streams[1] = {err_pipe[0], originals[1], true};
  CopyFile = file;
  Wake[0] = wake[0];
  Wake[1] = wake[1];

  // The copier takes no signals: they belong to the thread that runs the make.
  sigset_t all, saved;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &saved);
  ok = pthread_create(&Copier, nullptr, CopyLoop, nullptr) == 0;
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  if (!ok) {
    int rest[] = {file,    out_pipe[0], out_pipe[1],  err_pipe[0], err_pipe[1],
                  wake[0], wake[1],     originals[0], originals[1]};
    CloseAll(rest, 9);
    Streams[0] = Streams[1] = CopiedStream{};
    CopyFile = Wake[0] = Wake[1] = -1;
    return -1;
  }
  ::dup2(out_pipe[1], STDOUT_FILENO);
  ::dup2(err_pipe[1], STDERR_FILENO);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  Running = true;
  return 0;
}

void CloseConsoleCopy() {
  if (!Running) return;
  Running = false;
  // Putting the originals back closes the program's own write ends.
  if (Streams[0].original >= 0) ::dup2(Streams[0].original, STDOUT_FILENO);
  if (Streams[1].original >= 0) ::dup2(Streams[1].original, STDERR_FILENO);
  char c = 0;
  while (::write(Wake[1], &c, 1) < 0 && errno == EINTR) {
  }
  pthread_join(Copier, nullptr);
  int rest[] = {CopyFile,
                Wake[0],
                Wake[1],
                Streams[0].pipe_in,
                Streams[1].pipe_in,
                Streams[0].original,
                Streams[1].original};
  CloseAll(rest, 7);
  Streams[0] = Streams[1] = CopiedStream{};
  CopyFile = Wake[0] = Wake[1] = -1;
}
