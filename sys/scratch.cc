/*
 * Collects text from several processes in one regular file reached through an inherited
 * descriptor. Creation sets append mode on the open file description, which children share, so
 * their writes land at the end instead of over each other. Reading passes its own offset and
 * leaves the shared position alone.
 */
#include "sys/scratch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

int CreateSharedScratch(const char* directory) {
  const char* dir = directory;
  if (dir == nullptr || *dir == 0) dir = std::getenv("TMPDIR");
  if (dir == nullptr || *dir == 0) dir = "/tmp";
  std::string pattern = std::string(dir) + "/vorel-scratch-XXXXXX";
  int fd = ::mkstemp(pattern.data());  // mode 0600, created exclusively
  if (fd < 0) return -1;
  ::unlink(pattern.c_str());
  // Kept above the low numbers that commands use for their own files.
  int high = ::fcntl(fd, F_DUPFD, 10);
  ::close(fd);
  if (high < 0) return -1;
  int flags = ::fcntl(high, F_GETFL);
  if (flags < 0 || ::fcntl(high, F_SETFL, flags | O_APPEND) < 0) {
    ::close(high);
    return -1;
  }
  return high;
}

// Descriptors 0 to 2 are refused even when redirected to a regular file.
bool IsSharedScratch(int fd) {
  struct stat st;
  return fd >= 3 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

int AppendToScratch(int fd, const std::string& text) {
  const char* p = text.data();
  size_t n = text.size();
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return -1;
    // A short write is continued: 4 of 10 bytes taken leave 6.
    p += w;
    n -= static_cast<size_t>(w);
  }
  return 0;
}

std::string ReadScratch(int fd) {
  std::string text;
  char buf[16384];
  off_t at = 0;
  for (;;) {
    ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
    at += n;
  }
  return text;
}
