#include "sys/os.h"

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/config.h"
#include "core/diag.h"
#include "core/strings.h"

extern char** environ;

namespace {

volatile sig_atomic_t SignalSeen = 0;
int LastActedOn = 0;
constexpr int kSignalCount = 3;
bool Caught[kSignalCount] = {false, false, false};
constexpr int kSignals[kSignalCount] = {SIGINT, SIGTERM, SIGHUP};

void RecordSignal(int sig) { SignalSeen = sig; }

std::string CwdBuffer;
char* FoundSwitchar = nullptr;

// The environment array once PutEnv has set a variable: kept here with an
// index by name, because putenv searches the whole array for every variable
// and -x of a large makefile sets tens of thousands of them.
std::vector<char*> OwnEnv;                             // ends with null
std::unordered_map<std::string_view, size_t> EnvSlot;  // name -> index in OwnEnv

std::string_view EnvName(const char* entry) {
  const char* eq = std::strchr(entry, '=');
  return eq != nullptr ? std::string_view(entry, static_cast<size_t>(eq - entry)) : entry;
}

// Takes over the current environment array. Done again whenever the array
// is not the one built here, or was changed in place behind PutEnv's back
// (the last slot before the null emptied by unsetenv).
void AdoptEnvironment() {
  std::vector<char*> entries;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) entries.push_back(*e);
  entries.push_back(nullptr);
  OwnEnv.swap(entries);
  EnvSlot.clear();
  // The first of two entries of one name is the one getenv finds.
  for (size_t i = 0; i + 1 < OwnEnv.size(); ++i) EnvSlot.emplace(EnvName(OwnEnv[i]), i);
  environ = OwnEnv.data();
}

bool OwnEnvIsCurrent() {
  return !OwnEnv.empty() && environ == OwnEnv.data() && OwnEnv.back() == nullptr &&
         (OwnEnv.size() < 2 || OwnEnv[OwnEnv.size() - 2] != nullptr);
}

}  // namespace

const char* GetEnv(const char* name) { return std::getenv(name); }

int PutEnv(const char* name, const char* value) {
  // The environment keeps the string, so it is never freed.
  char* s = FormatStr("%s=%s", name, value ? value : "");
  std::string_view key = EnvName(s);
  if (key.size() != std::strlen(name) || key.empty()) return putenv(s) == 0 ? 0 : 1;
  if (!OwnEnvIsCurrent()) AdoptEnvironment();
  auto it = EnvSlot.find(key);
  if (it != EnvSlot.end() && EnvName(OwnEnv[it->second]) != key) {
    AdoptEnvironment();  // shuffled in place: the index no longer holds
    it = EnvSlot.find(key);
  }
  if (it != EnvSlot.end()) {
    // The index keys point into the entries, so the key moves to the new one.
    size_t slot = it->second;
    EnvSlot.erase(it);
    OwnEnv[slot] = s;
    EnvSlot.emplace(key, slot);
  } else {
    OwnEnv.back() = s;
    OwnEnv.push_back(nullptr);
    EnvSlot.emplace(key, OwnEnv.size() - 2);
  }
  environ = OwnEnv.data();
  return 0;
}

const char* const* EnvironmentArray() { return environ; }

void CatchSignals() {
  for (int i = 0; i < kSignalCount; ++i) {
    struct sigaction ignore = {};
    struct sigaction old = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(kSignals[i], &ignore, &old);
    if (old.sa_handler != SIG_IGN) {
      struct sigaction act {};
      act.sa_handler = RecordSignal;
      sigemptyset(&act.sa_mask);
      sigaction(kSignals[i], &act, nullptr);
      Caught[i] = true;
    }
  }
}

void RestoreSignals() {
  for (int i = 0; i < kSignalCount; ++i) {
    if (!Caught[i]) continue;
    struct sigaction act {};
    act.sa_handler = SIG_DFL;
    sigemptyset(&act.sa_mask);
    sigaction(kSignals[i], &act, nullptr);
    Caught[i] = false;
  }
}

int PendingSignal() { return SignalSeen; }
void ClearPendingSignal() { SignalSeen = 0; }

void CheckSignals() {
  if (SignalSeen != 0 && !Quitting) {
    LastActedOn = SignalSeen;
    SignalSeen = 0;
    AbortRun();
  }
}

int AbortSignal() { return LastActedOn; }

const char* GetCwd() {
  char* p = getcwd(nullptr, 0);
  if (p == nullptr) return nullptr;
  CwdBuffer = p;
  std::free(p);
  return CwdBuffer.c_str();
}

int ChangeDir(const char* path) { return chdir(path) == 0 ? 0 : -1; }

char GetSwitchChar() {
  if (FoundSwitchar == nullptr) {
    if (const char* s = GetEnv("SWITCHAR"); s != nullptr) FoundSwitchar = DupStr(s);
  }
  if (FoundSwitchar != nullptr) return FoundSwitchar[0];
  return '-';
}

int IsAbsolutePath(const char* name) {
  if (name == nullptr || *name == 0) return 0;
  const char* brk = DirBrkStr ? DirBrkStr : "/";
  if (std::strchr(brk, name[0]) != nullptr) return 1;
  // A drive name such as c:src counts only where a colon separates path
  // components; by default c:src is a relative name like any other.
  unsigned char c = static_cast<unsigned char>(name[0]);
  if (((c | 0x20) >= 'a' && (c | 0x20) <= 'z') && name[1] == ':' &&
      std::strchr(brk, ':') != nullptr)
    return 1;
  return 0;
}

int StatPath(const char* path, int64_t* mtime, bool* is_dir) {
  struct stat st;
  if (path == nullptr || stat(path, &st) != 0) return -1;
  if (mtime != nullptr) *mtime = StampOfStat(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  if (is_dir != nullptr) *is_dir = S_ISDIR(st.st_mode);
  return 0;
}

int RemovePath(const char* path) { return unlink(path) == 0 ? 0 : -1; }

FILE* CreateFileExclusive(const char* path, bool* exists) {
  *exists = false;
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    *exists = errno == EEXIST;
    return nullptr;
  }
  FILE* f = fdopen(fd, "w");
  if (f == nullptr) {
    close(fd);
    unlink(path);
  }
  return f;
}

int CloseFileSynced(FILE* file) {
  bool failed = std::fflush(file) != 0 || std::ferror(file) != 0;
  if (!failed && fsync(fileno(file)) != 0) failed = true;
  if (std::fclose(file) != 0) failed = true;
  return failed ? -1 : 0;
}

bool IsRegularFile(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool FileNameFits(const char* name) {
  size_t total = 0, component = 0;
  for (const char* p = name; *p != 0; ++p, ++total) {
    component = *p == '/' ? 0 : component + 1;
    if (component > NAME_MAX) return false;
  }
  return total < PATH_MAX;
}

bool IsReplaceableFile(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode);
}

int RenamePath(const char* from, const char* to) { return rename(from, to) == 0 ? 0 : -1; }

long ProcessId() { return static_cast<long>(getpid()); }

char* InstallationRoot() {
  std::string exe;
  for (size_t size = 256;; size *= 2) {
    std::string buf(size, '\0');
    ssize_t n = readlink("/proc/self/exe", buf.data(), size);
    if (n < 0) return nullptr;
    if (static_cast<size_t>(n) < size) {
      exe.assign(buf.data(), static_cast<size_t>(n));
      break;
    }
  }
  size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return nullptr;
  exe.resize(slash);  // the bin directory
  slash = exe.rfind('/');
  if (slash == std::string::npos) return nullptr;
  exe.resize(slash == 0 ? 1 : slash);
  return DupStr(exe.c_str());
}

namespace {
struct StackCall {
  void (*fn)(void*);
  void* arg;
  sigset_t mask;  // the caller's signal mask, for the new thread
};
void* StackTrampoline(void* p) {
  StackCall* call = static_cast<StackCall*>(p);
  pthread_sigmask(SIG_SETMASK, &call->mask, nullptr);
  call->fn(call->arg);
  return nullptr;
}
}  // namespace

namespace {
// How far the heap has been offered large pages.
uintptr_t HeapAdvisedTo = 0;

// Offers the part of the heap grown since the last call to be backed with
// large pages: the heap grows in large steps (see RunOnLargeStack) and fills
// with the graph's many small records.
void AdviseHeap() {
  constexpr uintptr_t kPage = 4096;
  uintptr_t top = reinterpret_cast<uintptr_t>(sbrk(0)) & ~(kPage - 1);
  if (HeapAdvisedTo == 0) {
    void* probe = std::malloc(1);
    HeapAdvisedTo = (reinterpret_cast<uintptr_t>(probe) + kPage - 1) & ~(kPage - 1);
    std::free(probe);
  }
  if (top <= HeapAdvisedTo) return;
  (void)madvise(reinterpret_cast<void*>(HeapAdvisedTo), top - HeapAdvisedTo, MADV_HUGEPAGE);
  HeapAdvisedTo = top;
}
}  // namespace

void* AllocLargePageBlock(size_t size) {
  AdviseHeap();
  // A 2 MiB page must start at a 2 MiB boundary: the block is cut out of a
  // mapping one page larger.
  constexpr uintptr_t kLarge = uintptr_t{2} << 20;
  size_t want = size + kLarge;
  void* p = mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  uintptr_t start = reinterpret_cast<uintptr_t>(p);
  uintptr_t aligned = (start + kLarge - 1) & ~(kLarge - 1);
  if (aligned != start) munmap(p, aligned - start);
  uintptr_t tail = aligned + size;
  uintptr_t end = start + want;
  if (end != tail) munmap(reinterpret_cast<void*>(tail), end - tail);
  // Only advice: without large pages the block is still good.
  (void)madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void RunOnLargeStack(void (*fn)(void*), void* arg) {
  // Making, cycle checks and expansion recurse along the target graph; a
  // chain of 100,000 targets needs far more than the default 8 MB.
  constexpr size_t kStackSize = size_t{2} << 30;
  // A large makefile makes millions of small records. The thread allocates
  // from the main heap, which grows in steps of 64 MiB (pages are only
  // resident once used) and is never trimmed between those steps: growing
  // it a few KiB at a time costs more than building the graph.
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_TOP_PAD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  StackCall call{fn, arg, {}};
  // The waiting thread keeps SIGINT, SIGTERM and SIGHUP blocked, so that they are
  // always delivered to the thread that runs the make and can interrupt its
  // waits; the new thread starts blocked too and restores the old mask.
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &blocked, &call.mask);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_t thread;
  if (pthread_attr_setstacksize(&attr, kStackSize) != 0 ||
      pthread_create(&thread, &attr, StackTrampoline, &call) != 0) {
    pthread_attr_destroy(&attr);
    pthread_sigmask(SIG_SETMASK, &call.mask, nullptr);
    fn(arg);
    return;
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  pthread_sigmask(SIG_SETMASK, &call.mask, nullptr);
}
