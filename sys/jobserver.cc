/*
 * Limits how many commands run at once across processes by passing one-byte tokens through a pipe
 * or fifo. A single pool lives in file-level state: JobServerJoin adopts the one named in
 * MAKEFLAGS, JobServerCreate makes and fills a new pipe, and neither opens another while one is
 * active. JobServerTryAcquire then moves a byte from the pool into HeldTokens, and
 * JobServerRelease writes that byte back. JobServerMakeflags describes the pool to commands, and
 * ResetJobServer returns held tokens before it closes descriptors.
 */
#include "sys/jobserver.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// Tokens are kept in a fixed array so that giving them back from a signal's
// clean-up needs no allocation. No run starts this many commands at once.
constexpr int kMaxHeld = 4096;

// A stack whose entries below HeldCount are in use. The bytes are kept, not just counted, so that
// the pool gets back the ones it gave out.
unsigned char HeldTokens[kMaxHeld];
volatile sig_atomic_t HeldCount = 0;

bool Active = false;
bool Joined = false;
int ReadFd = -1;        // our own non-blocking reader of the pool
int WriteFd = -1;       // where tokens go back
bool OwnReadFd = false;  // ReadFd was opened here (not an inherited descriptor)
bool OwnWriteFd = false;
int CreatedFds[2] = {-1, -1};  // the pipe of a pool created here
// Only passed on as -jN, 0 when the joined value had no number; it does not limit how many tokens
// are taken.
int Slots = 0;
std::string AuthWord;  // the pool word of a joined MAKEFLAGS, passed on as it came

// Accepts digits only, so a sign or a blank fails. Nine digits at most keep the value within int
// (999999999), and *fd is untouched on failure. Also used for the number of -jN.
bool ParseDescriptor(std::string_view text, int* fd) {
  if (text.empty() || text.size() > 9) return false;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  *fd = n;
  return true;
}

// Whether fd is an open pipe (or named pipe) end that allows access.
bool IsPipeEnd(int fd, int access, struct stat* st) {
  if (fstat(fd, st) != 0 || !S_ISFIFO(st->st_mode)) return false;
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  int mode = flags & O_ACCMODE;
  // A descriptor opened for both reading and writing serves as either end.
  return mode == O_RDWR || mode == access;
}

// A reader of the pipe that fd reads, in a file description of our own, so
// that making it non-blocking does not change the descriptor that the
// parent make and our children share. Falls back to fd itself made
// non-blocking where the system gives no such second opening.
int OpenReader(int fd, bool* own) {
  char path[40];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  // Opening through /proc gives separate status flags; dup would share O_NONBLOCK with the
  // original descriptor.
  int r = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (r >= 0 && fstat(r, &st) == 0 && S_ISFIFO(st.st_mode)) {
    *own = true;
    return r;
  }
  if (r >= 0) close(r);
  // The fallback returns the caller's descriptor with *own false, so that ResetJobServer does not
  // close it as a reader of its own.
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return -1;
  *own = false;
  return fd;
}

// Retries when a signal interrupts the write, since a lost token would leave the whole pool one
// slot smaller.
void WriteToken(unsigned char token) {
  while (write(WriteFd, &token, 1) < 0 && errno == EINTR) {
  }
}

bool JoinDescriptors(const JobServerAuth& auth, std::string* warning) {
  struct stat rs, ws;
  // Inode and device must match too: with ends of two different pipes, tokens would be taken from
  // one and given back to the other.
  if (!IsPipeEnd(auth.read_fd, O_RDONLY, &rs) || !IsPipeEnd(auth.write_fd, O_WRONLY, &ws) ||
      rs.st_ino != ws.st_ino || rs.st_dev != ws.st_dev) {
    *warning = "Job server descriptors " + std::to_string(auth.read_fd) + "," +
               std::to_string(auth.write_fd) +
               " are not an open pipe: running one command at a time"
               " (mark the parent make's recipe line with `+')";
    return false;
  }
  ReadFd = OpenReader(auth.read_fd, &OwnReadFd);
  if (ReadFd < 0) {
    *warning = "Cannot read the job server pipe: running one command at a time";
    return false;
  }
  WriteFd = auth.write_fd;
  // The descriptor belongs to whoever started this run, and commands inherit it as well, so a
  // reset leaves it open.
  OwnWriteFd = false;
  return true;
}

bool JoinFifo(const JobServerAuth& auth, std::string* warning) {
  // A non-blocking open for reading returns at once even when nobody has the fifo open for
  // writing. Close-on-exec is fine for both ends, because commands get the path through AuthWord
  // and open it themselves.
  int r = open(auth.fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (r >= 0 && (fstat(r, &st) != 0 || !S_ISFIFO(st.st_mode))) {
    close(r);
    r = -1;
  }
  // A reader is open, so opening for writing does not wait.
  int w = r >= 0 ? open(auth.fifo.c_str(), O_WRONLY | O_CLOEXEC) : -1;
  if (w < 0) {
    if (r >= 0) close(r);
    *warning = "Cannot open the job server fifo `" + auth.fifo +
               "': running one command at a time";
    return false;
  }
  ReadFd = r;
  WriteFd = w;
  OwnReadFd = OwnWriteFd = true;
  return true;
}

}  // namespace

bool ParseJobServerFlags(std::string_view makeflags, JobServerAuth* auth) {
  *auth = JobServerAuth();
  bool found = false;
  size_t i = 0;
  while (i < makeflags.size()) {
    while (i < makeflags.size() && (makeflags[i] == ' ' || makeflags[i] == '\t')) ++i;
    size_t start = i;
    while (i < makeflags.size() && makeflags[i] != ' ' && makeflags[i] != '\t') ++i;
    std::string_view word = makeflags.substr(start, i - start);
    if (word.empty()) break;
    if (word == "--") break;
    std::string_view value;
    bool pool_word = false;
    for (std::string_view key : {"--jobserver-auth=", "--jobserver-fds="}) {
      if (word.substr(0, key.size()) != key) continue;
      value = word.substr(key.size());
      pool_word = true;
    }
    if (pool_word) {
      found = true;
      auth->word = std::string(word);
      // Each pool word starts afresh, so the last one wins whole: after fifo:/a, a later 3,4
      // leaves no fifo behind. slots is kept, as it comes from a separate word.
      auth->read_fd = auth->write_fd = -1;
      auth->fifo.clear();
      auth->malformed = false;
      if (value.substr(0, 5) == "fifo:") {
        auth->fifo = std::string(value.substr(5));
        auth->malformed = auth->fifo.empty();
      } else {
        size_t comma = value.find(',');
        auth->malformed = comma == std::string_view::npos ||
                          !ParseDescriptor(value.substr(0, comma), &auth->read_fd) ||
                          !ParseDescriptor(value.substr(comma + 1), &auth->write_fd);
        // The first number may already be stored when the second fails: 3,4x sets read_fd to 3
        // before it is rejected.
        if (auth->malformed) auth->read_fd = auth->write_fd = -1;
      }
    } else if (word.substr(0, 2) == "-j") {
      int n = 0;
      // A bare -j or -jx leaves slots as it was; of several numbers the last counts.
      if (ParseDescriptor(word.substr(2), &n)) auth->slots = n;
    }
  }
  return found;
}

std::string WithoutJobServerFlags(std::string_view makeflags) {
  std::string out;
  size_t i = 0;
  bool definitions = false;
  while (i < makeflags.size()) {
    size_t start = i;
    while (i < makeflags.size() && makeflags[i] != ' ' && makeflags[i] != '\t') ++i;
    std::string_view word = makeflags.substr(start, i - start);
    while (i < makeflags.size() && (makeflags[i] == ' ' || makeflags[i] == '\t')) ++i;
    // Leading blanks produce one empty word, which is skipped.
    if (word.empty()) continue;
    if (word == "--") definitions = true;
    // 17 and 16 are the lengths of the two option names. A -j word is dropped only when digits
    // alone follow, so -j8 goes while -j and -jx stay.
    bool pool_word = !definitions && (word.substr(0, 17) == "--jobserver-auth=" ||
                                      word.substr(0, 16) == "--jobserver-fds=" ||
                                      (word.size() > 2 && word.substr(0, 2) == "-j" &&
                                       word.find_first_not_of("0123456789", 2) ==
                                           std::string_view::npos));
    if (pool_word) continue;
    // Words are joined by single spaces, whatever blanks stood between them.
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

bool JobServerJoin(std::string_view makeflags, std::string* warning) {
  warning->clear();
  // A second call does not read makeflags: it returns true for a joined pool and false for a
  // created one.
  if (Active) return Joined;
  JobServerAuth auth;
  if (!ParseJobServerFlags(makeflags, &auth)) return false;
  if (auth.malformed) {
    *warning = "Unreadable job server option `" + auth.word + "': running one command at a time";
    return false;
  }
  if (!(auth.fifo.empty() ? JoinDescriptors(auth, warning) : JoinFifo(auth, warning)))
    return false;
  // Set only after both descriptors are usable, so a failed join leaves no active pool.
  Active = Joined = true;
  Slots = auth.slots;
  AuthWord = auth.word;
  return true;
}

bool JobServerCreate(int slots, std::string* warning) {
  warning->clear();
  // One slot is the implicit one and needs no tokens. This returns false with an empty warning.
  if (slots < 2 || Active) return false;
  int fds[2];
  if (pipe(fds) != 0) {
    *warning = "Cannot create the job server pipe: running one command at a time";
    return false;
  }
  // Descriptors 0 to 2 belong to the standard streams of the commands, even
  // when this run was started with one of them closed.
  for (int& fd : fds) {
    if (fd > 2) continue;
    // Takes the lowest free number from 3 up. If pipe gave 0 and 3, the 0 moves to 4, say; a
    // failure leaves -1, which is caught below.
    int moved = fcntl(fd, F_DUPFD, 3);
    close(fd);
    fd = moved;
  }
  bool own = false;
  // Commands inherit fds[0], so it should stay blocking; this run reads through a second opening
  // where it can get one.
  int reader = fds[0] >= 0 && fds[1] >= 0 ? OpenReader(fds[0], &own) : -1;
  if (reader < 0) {
    for (int fd : fds)
      if (fd >= 0) close(fd);
    *warning = "Cannot create the job server pipe: running one command at a time";
    return false;
  }
  CreatedFds[0] = fds[0];
  CreatedFds[1] = fds[1];
  ReadFd = reader;
  OwnReadFd = own;
  WriteFd = fds[1];
  // WriteFd is the same descriptor as CreatedFds[1], which ResetJobServer closes; owning it here
  // too would close it twice.
  OwnWriteFd = false;
  Slots = slots;
  // Three slots write two tokens, the third being implicit. WriteFd must be set by now, and the
  // cap is what HeldTokens can hold.
  for (int i = 1; i < slots && i <= kMaxHeld; ++i) WriteToken('+');
  Active = true;
  Joined = false;
  return true;
}

bool JobServerActive() { return Active; }
bool JobServerJoined() { return Active && Joined; }
int JobServerPollFd() { return Active ? ReadFd : -1; }

bool JobServerTryAcquire() {
  // With the array full the token is left in the pool for others.
  if (!Active || HeldCount >= kMaxHeld) return false;
  unsigned char token = 0;
  if (read(ReadFd, &token, 1) != 1) return false;  // EAGAIN: none there; EINTR: try later
  // Stored before the count rises, so the count never covers an unfilled entry.
  HeldTokens[HeldCount] = token;
  HeldCount = HeldCount + 1;
  return true;
}

void JobServerRelease() {
  if (!Active || HeldCount <= 0) return;
  // The lowered count is also the index of the token taken last: with two held it becomes 1, and
  // HeldTokens[1] goes back.
  HeldCount = HeldCount - 1;
  WriteToken(HeldTokens[HeldCount]);
}

int JobServerHeld() { return HeldCount; }

void JobServerReleaseAll() {
  // Code interrupted by a signal may be about to look at errno, which a write can change.
  int saved = errno;
  while (Active && HeldCount > 0) JobServerRelease();
  errno = saved;
}

std::string JobServerMakeflags() {
  if (!Active) return std::string();
  std::string words = Slots > 0 ? "-j" + std::to_string(Slots) : std::string();
  // A created pool names the pipe's original ends, not ReadFd, which may be a private descriptor
  // closed on exec. A joined pool repeats its word unchanged.
  std::string auth = Joined ? AuthWord
                            : "--jobserver-auth=" + std::to_string(CreatedFds[0]) + "," +
                                  std::to_string(CreatedFds[1]);
  return words.empty() ? auth : words + " " + auth;
}

void ResetJobServer() {
  // Must come first: giving tokens back needs Active still true and WriteFd still open.
  JobServerReleaseAll();
  if (OwnReadFd && ReadFd >= 0) close(ReadFd);
  if (OwnWriteFd && WriteFd >= 0) close(WriteFd);
  for (int& fd : CreatedFds) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  ReadFd = WriteFd = -1;
  OwnReadFd = OwnWriteFd = false;
  Active = Joined = false;
  Slots = 0;
  AuthWord.clear();
}

int ProcessorCount() {
  cpu_set_t set;
  // Counts the processors this process may run on, which can be fewer than are online. If the mask
  // cannot be read, for instance because it is too small for the machine, the online count is
  // used.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}
