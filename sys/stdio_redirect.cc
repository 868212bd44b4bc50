/*
 * Opens files for macro output and points descriptor 1 at one and back. The first redirection
 * saves the old output in SavedStdout. Later ones leave that copy alone, so one restore undoes
 * them all.
 */
#include "sys/stdio_redirect.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The standard output replaced by RedirectStdout, or -1.
int SavedStdout = -1;

}  // namespace

FILE* CreatePrivateFile(const char* name, bool* taken) {
  *taken = false;
  int fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    *taken = errno == EEXIST;
    return nullptr;
  }
  FILE* file = ::fdopen(fd, "w+");
  if (file == nullptr) ::close(fd);
  return file;
}

FILE* OpenForUpdate(const char* name) { return std::fopen(name, "w+e"); }

FILE* OpenForWriting(const char* name) { return std::fopen(name, "we"); }

int RedirectStdout(FILE* file) {
  // Buffered text belongs to the old output; flushed after dup2 it would land in file.
  std::fflush(stdout);
  if (SavedStdout < 0) {
    // Kept out of the commands' way: children see only the redirected handle.
    SavedStdout = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (SavedStdout < 0) return -1;
  }
  return ::dup2(::fileno(file), STDOUT_FILENO) < 0 ? -1 : 0;
}

void RestoreStdout() {
  if (SavedStdout < 0) return;
  // Buffered text must reach the capture file before descriptor 1 changes.
  std::fflush(stdout);
  (void)::dup2(SavedStdout, STDOUT_FILENO);
  ::close(SavedStdout);
  SavedStdout = -1;
}
