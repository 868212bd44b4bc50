#include "sys/dircache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "core/config.h"
#include "core/diag.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/symbols.h"
#include "sys/os.h"

CachedDir* DirCacheTable[200] = {};

namespace {

// The records live here for the whole run; the chains only point at them.
std::deque<CachedDir> DirPool;

// How many commands have run; an entry read at a lower count may be stale.
uint32_t CommandsRun = 0;

// The directory of the previous question: most questions in a row are about
// files of one directory.
CachedDir* LastDir = nullptr;

// The directory of plain names, and the state of PWD it was found for.
CachedDir* PwdDir = nullptr;
const char* PwdDirAt = nullptr;
uint32_t PwdDirChanges = 0;

// Buffers reused from call to call: the tidied path asked for, and its
// directory part.
std::string PathBuf;
std::string DirBuf;

// Names of a directory are stored in blocks of this size (or one block for a
// longer name).
constexpr size_t kNameBlock = 64 * 1024;

// Appends the components of text to path, dropping empty and "."
// components; ".." stays, because the directory it leads out of may be a
// symbolic link; the listing then follows the link as the system does.
void AppendComponents(std::string& path, const char* text) {
  for (const char* p = text; *p != 0;) {
    const char* end = std::strchr(p, '/');
    if (end == nullptr) end = p + std::strlen(p);
    size_t n = static_cast<size_t>(end - p);
    if (n != 0 && !(n == 1 && p[0] == '.')) {
      if (!path.empty() && path.back() != '/') path += '/';
      path.append(p, n);
    }
    p = *end != 0 ? end + 1 : end;
  }
}

// Stores into PathBuf the absolute, tidied path of name: relative names are
// taken from PWD, repeated slashes and "." components go. The cache works
// on the system's own separator only: on this system a backslash or colon
// is part of a name.
void BuildCachePath(const char* name) {
  PathBuf.clear();
  bool from_pwd = name[0] != '/' && Pwd != nullptr && Pwd[0] != 0;
  const char* first = from_pwd ? Pwd : name;
  if (first[0] == '/') PathBuf.push_back('/');
  if (from_pwd) AppendComponents(PathBuf, Pwd);
  AppendComponents(PathBuf, name);
  if (PathBuf.empty()) PathBuf.assign(1, '.');
}

// PWD tidied as BuildCachePath would, kept while PWD keeps its text; null
// unless it is an absolute path below the root. PWD's text is compared
// only when the setting may have changed.
std::string PwdSeen;
std::string PwdTidy;
bool PwdTidyUsable = false;
const char* PwdSeenAt = nullptr;
uint32_t PwdSeenChanges = 0;

const char* TidyPwd() {
  if (Pwd == nullptr || Pwd[0] != '/') return nullptr;
  if (Pwd == PwdSeenAt && StringSettingChanges == PwdSeenChanges)
    return PwdTidyUsable ? PwdTidy.c_str() : nullptr;
  PwdSeenAt = Pwd;
  PwdSeenChanges = StringSettingChanges;
  if (PwdSeen != Pwd) {
    PwdSeen.assign(Pwd);
    PwdTidy.clear();
    PwdTidy.push_back('/');
    AppendComponents(PwdTidy, Pwd);
    PwdTidyUsable = PwdTidy.size() > 1;
  }
  return PwdTidyUsable ? PwdTidy.c_str() : nullptr;
}

uint32_t NameHash(std::string_view s) {
  uint32_t h = 2166136261u;
  for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

size_t SlotOf(uint32_t hash, size_t mask) {
  return static_cast<size_t>((static_cast<uint64_t>(hash) * 0x9E3779B97F4A7C15ull) >> 40) & mask;
}

CachedFile* FindEntry(CachedDir* dir, std::string_view base, uint32_t hash) {
  if (dir->slots.empty() || !dir->filter.MayHold(hash)) return nullptr;
  size_t mask = dir->slots.size() - 1;
  for (size_t i = SlotOf(hash, mask);; i = (i + 1) & mask) {
    uint64_t slot = dir->slots[i];
    if (slot == 0) return nullptr;
    if (static_cast<uint32_t>(slot >> 32) == hash) {
      CachedFile& f = dir->files[static_cast<uint32_t>(slot) - 1];
      if (f.length == base.size() && std::memcmp(f.Name(), base.data(), base.size()) == 0)
        return &f;
    }
  }
}

void PlaceSlot(std::vector<uint64_t>& slots, uint64_t slot) {
  size_t mask = slots.size() - 1;
  size_t i = SlotOf(static_cast<uint32_t>(slot >> 32), mask);
  while (slots[i] != 0) i = (i + 1) & mask;
  slots[i] = slot;
}

// Adds an entry for a name not held yet; the pointer stays good until the
// next entry is added.
CachedFile* AddEntry(CachedDir* dir, std::string_view base, uint32_t hash, TimeStamp time,
                     uint8_t flags, uint32_t generation) {
  if ((dir->files.size() + 1) * 2 > dir->slots.size()) {
    std::vector<uint64_t> old;
    old.swap(dir->slots);
    dir->slots.assign(old.empty() ? 64 : old.size() * 2, 0);
    dir->filter.Reset(dir->slots.size() / 2);
    for (uint64_t slot : old)
      if (slot != 0) {
        PlaceSlot(dir->slots, slot);
        dir->filter.Add(static_cast<uint32_t>(slot >> 32));
      }
  }
  CachedFile& f = dir->files.emplace_back();
  if (base.size() < sizeof f.short_name) {
    std::memcpy(f.short_name, base.data(), base.size());
  } else {
    size_t need = base.size() + 1;
    if (dir->block_left < need) {
      size_t size = need > kNameBlock ? need : kNameBlock;
      dir->name_blocks.emplace_back(new char[size]);
      dir->block_next = dir->name_blocks.back().get();
      dir->block_left = size;
    }
    char* name = dir->block_next;
    dir->block_next += need;
    dir->block_left -= need;
    std::memcpy(name, base.data(), base.size());
    name[base.size()] = 0;
    f.long_name = name;
  }
  f.time = time;
  f.generation = generation;
  f.length = static_cast<uint32_t>(base.size()) & kCachedNameMax;
  f.flags = flags;
  PlaceSlot(dir->slots, (static_cast<uint64_t>(hash) << 32) | dir->files.size());
  dir->filter.Add(hash);
  dir->suffixes.Add(base);
  return &f;
}

// The status of name in the directory of handle fd: true and its time and
// kind when it exists (an entry that vanished since the listing, or a
// dangling link, counts as missing).
bool StatAt(int fd, const char* name, TimeStamp* time, bool* is_dir) {
  struct stat st;
  if (fstatat(fd, name, &st, 0) != 0) return false;
  *time = StampOfStat(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  *is_dir = S_ISDIR(st.st_mode);
  return true;
}

// The flags of an entry whose status has just been read.
uint8_t ReadFlags(uint8_t flags, bool found, bool is_dir) {
  return static_cast<uint8_t>((flags & ~CACHED_IS_DIR) | CACHED_KNOWN |
                              (found && is_dir ? CACHED_IS_DIR : 0));
}

// The processors there are, asked of the system once (the answer is read
// from a file each time it is asked for).
unsigned Processors() {
  static const unsigned count = std::max(1u, std::thread::hardware_concurrency());
  return count;
}

// Starts count - 1 threads running work into helpers: the caller is the
// last. Fewer start when the system refuses; the ones started and the
// caller then do it all.
template <typename Work>
void StartHelpers(std::vector<std::thread>& helpers, unsigned count, Work work) {
  try {
    for (unsigned i = 1; i < count; ++i) helpers.emplace_back(work);
  } catch (const std::system_error&) {
  }
}

// A listing this long has its entries' status read as it is read, shared
// among several threads: one read costs about what a name of the listing
// does, and each entry of so large a directory is likely to be asked for.
// A shorter listing reads each entry the first time it is asked for.
constexpr size_t kSharedStatMin = 2048;
constexpr unsigned kMaxStatThreads = 16;
// While the makefiles are read, a listing shares the processors with the
// reading: it takes at most this many, and leaves one to the reading.
constexpr unsigned kMaxListingThreads = 8;
constexpr size_t kChunkEntries = 512;

// A run of names as the listing gave them, with what is read of each.
struct NameChunk {
  std::string text;               // the names, each ended by a NUL
  std::vector<uint32_t> offsets;  // where each name begins in text
  std::vector<uint32_t> hashes;
  std::vector<TimeStamp> times;
  std::vector<uint8_t> flags;
  bool read = false;  // times and flags hold the status
};

// The chunks of one listing, and the threads that read their status: a
// chunk is handed out once it is full, the last when the listing ends.
class ChunkReader {
 public:
  explicit ChunkReader(int fd) : fd_(fd) {}
  ChunkReader(const ChunkReader&) = delete;
  ChunkReader& operator=(const ChunkReader&) = delete;
  ~ChunkReader() { Finish(); }

  void Add(std::string_view name, uint32_t hash) {
    if (chunks_.empty() || chunks_.back().offsets.size() == kChunkEntries) {
      if (!chunks_.empty()) Publish();
      std::lock_guard<std::mutex> lock(mutex_);
      chunks_.emplace_back();
      chunks_.back().text.reserve(kChunkEntries * 16);
    }
    NameChunk& c = chunks_.back();
    c.offsets.push_back(static_cast<uint32_t>(c.text.size()));
    c.text.append(name);
    c.text.push_back(0);
    c.hashes.push_back(hash);
    ++count_;
  }
  // Ends the listing: every chunk's status is read when helpers were
  // started (the listing was long, and there are processors to spare), and
  // the helpers have stopped.
  void Finish() {
    if (finished_) return;
    finished_ = true;
    bool reading = !helpers_.empty();
    if (reading) Publish();  // the last chunk
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    ready_.notify_all();
    if (reading) Work();
    for (std::thread& t : helpers_) t.join();
    helpers_.clear();
  }
  size_t count() const { return count_; }
  std::deque<NameChunk>& chunks() { return chunks_; }

 private:
  void Publish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++published_;
    }
    ready_.notify_one();
    // Helpers start once the listing is long enough to be worth them.
    if (helpers_.empty() && published_ * kChunkEntries >= kSharedStatMin) {
      unsigned want = std::min(Processors() > 1 ? Processors() - 1 : 1, kMaxListingThreads);
      StartHelpers(helpers_, want, [this] { Work(); });
    }
  }
  // Reads the status of handed-out chunks until the listing has ended and
  // none is left.
  void Work() {
    for (;;) {
      NameChunk* c = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return taken_ < published_ || done_; });
        if (taken_ == published_) return;
        c = &chunks_[taken_++];
      }
      size_t n = c->offsets.size();
      c->times.assign(n, 0);
      c->flags.assign(n, 0);
      for (size_t i = 0; i < n; ++i) {
        bool is_dir = false;
        bool found = StatAt(fd_, c->text.data() + c->offsets[i], &c->times[i], &is_dir);
        c->flags[i] = ReadFlags(0, found, is_dir);
      }
      c->read = true;
    }
  }

  int fd_;
  std::deque<NameChunk> chunks_;
  size_t count_ = 0;
  std::mutex mutex_;
  std::condition_variable ready_;
  size_t published_ = 0;  // chunks handed out, from the first
  size_t taken_ = 0;      // chunks a thread has begun
  bool done_ = false;
  bool finished_ = false;
  std::vector<std::thread> helpers_;
};

// Reads afresh, on several threads, the status of every entry of dir listed
// or asked for before the last command, as one more listing would.
void RefreshListing(CachedDir* dir, int fd) {
  size_t n = dir->files.size();
  std::atomic<size_t> next{0};
  uint32_t generation = CommandsRun;
  auto work = [dir, fd, n, generation, &next] {
    for (;;) {
      size_t begin = next.fetch_add(kChunkEntries, std::memory_order_relaxed);
      if (begin >= n) return;
      for (size_t i = begin; i < std::min(begin + kChunkEntries, n); ++i) {
        CachedFile& f = dir->files[i];
        if (f.generation == generation) continue;
        TimeStamp time = 0;
        bool is_dir = false;
        bool found = StatAt(fd, f.Name(), &time, &is_dir);
        f.time = found ? time : 0;
        f.flags = ReadFlags(f.flags, found, is_dir);
        f.generation = generation;
      }
    }
  };
  std::vector<std::thread> helpers;
  StartHelpers(helpers, std::min(Processors(), kMaxStatThreads), work);
  work();
  for (std::thread& t : helpers) t.join();
}

// Reads the names of the directory at path into dir, as of the count of
// commands generation, and notes the directory's own time. The status of
// the entries of a long listing is read as well. A directory that cannot be
// opened stays empty. Touches nothing but dir, so it may run on a thread of
// its own.
void ListInto(CachedDir* dir, const char* path, uint32_t generation) {
  DIR* d = opendir(path);
  if (d == nullptr) return;
  struct stat st;
  if (fstat(dirfd(d), &st) == 0) {
    dir->listed_mtime_sec = st.st_mtim.tv_sec;
    dir->listed_mtime_nsec = st.st_mtim.tv_nsec;
    // A directory changed within the last seconds may change again within
    // the same tick of the file system's clock, leaving its time as it was:
    // its time then proves nothing.
    struct timespec now;
    dir->mtime_usable =
        clock_gettime(CLOCK_REALTIME, &now) == 0 && st.st_mtim.tv_sec + 2 < now.tv_sec;
  }
  ChunkReader reader(dirfd(d));
  while (dirent* e = readdir(d)) {
    std::string_view base(e->d_name);
    if (base.size() <= kCachedNameMax) reader.Add(base, NameHash(base));
  }
  reader.Finish();
  closedir(d);
  // The index is sized once for the whole listing.
  size_t want = 64;
  while ((reader.count() + 1) * 2 > want) want *= 2;
  dir->slots.assign(want, 0);
  dir->filter.Reset(want / 2);
  dir->files.reserve(reader.count());
  for (NameChunk& c : reader.chunks()) {
    for (size_t i = 0; i < c.offsets.size(); ++i) {
      const char* name = c.text.data() + c.offsets[i];
      std::string_view base(name, std::strlen(name));
      AddEntry(dir, base, c.hashes[i], c.read ? c.times[i] : 0, c.read ? c.flags[i] : 0,
               generation);
    }
  }
}

// The start directory is listed on a thread of its own while the makefiles
// are read: nearly every name a run asks for is in it. The listing is
// taken over when the first of its names is asked for; a command run in
// between makes its entries stale, as for any listing.
struct Prefetch {
  std::string path;
  uint32_t generation = 0;
  CachedDir dir;
  std::thread thread;
};
Prefetch* Pending = nullptr;

void DropPrefetch() {
  if (Pending == nullptr) return;
  if (Pending->thread.joinable()) Pending->thread.join();
  delete Pending;
  Pending = nullptr;
}

// Fills dir from the pending listing when that is of the same directory.
bool AdoptPrefetch(CachedDir* dir) {
  if (Pending == nullptr || Pending->path != dir->name) return false;
  if (Pending->thread.joinable()) Pending->thread.join();
  CachedDir& from = Pending->dir;
  dir->files = std::move(from.files);
  dir->slots = std::move(from.slots);
  dir->filter = std::move(from.filter);
  dir->suffixes = from.suffixes;
  dir->name_blocks = std::move(from.name_blocks);
  dir->block_next = from.block_next;
  dir->block_left = from.block_left;
  dir->listed_mtime_sec = from.listed_mtime_sec;
  dir->listed_mtime_nsec = from.listed_mtime_nsec;
  dir->mtime_usable = from.mtime_usable;
  dir->generation = Pending->generation;
  dir->checked_generation = Pending->generation;
  DropPrefetch();
  return true;
}

// Whether nothing was added to or removed from the directory since it was
// listed, as far as its own time shows; read once per command run.
bool DirUnchanged(CachedDir* dir) {
  if (!dir->mtime_usable) return false;
  if (dir->checked_generation == CommandsRun) return true;
  struct stat st;
  if (stat(dir->name, &st) != 0 || st.st_mtim.tv_sec != dir->listed_mtime_sec ||
      st.st_mtim.tv_nsec != dir->listed_mtime_nsec) {
    dir->mtime_usable = false;
    return false;
  }
  dir->checked_generation = CommandsRun;
  dir->generation = CommandsRun;
  return true;
}

CachedDir* FindDir(const char* name, uint32_t hash, int bucket) {
  for (CachedDir* d = DirCacheTable[bucket]; d != nullptr; d = d->next)
    if (d->hash == hash && std::strcmp(d->name, name) == 0) return d;
  return nullptr;
}

// Status reads go through a handle on the directory where one is open, so
// the system does not walk the whole path for each name. A handle is good
// only until the next command, which may have replaced the directory.
constexpr int kMaxDirHandles = 32;
int DirHandles = 0;

int HandleOf(CachedDir* dir) {
  if (dir->fd >= 0) {
    if (dir->fd_generation == CommandsRun) return dir->fd;
    close(dir->fd);
    dir->fd = -1;
    --DirHandles;
  }
  if (DirHandles >= kMaxDirHandles) return -1;
  dir->fd = open(dir->name, O_RDONLY | O_DIRECTORY | O_PATH | O_CLOEXEC);
  if (dir->fd < 0) return -1;
  ++DirHandles;
  dir->fd_generation = CommandsRun;
  return dir->fd;
}

// The status of base in dir (path is the whole path, for when no handle is
// open): 0 and the time and kind when it exists, -1 when it does not.
int StatEntry(CachedDir* dir, const char* base, const char* (*path)(void*), void* arg,
              int64_t* time, bool* is_dir) {
  int fd = HandleOf(dir);
  if (fd < 0) return StatPath(path(arg), time, is_dir);
  return StatAt(fd, base, time, is_dir) ? 0 : -1;
}

}  // namespace

TimeStamp QuickFileStamp(const char* name) {
  // A plain name of the current directory, while no command has run since
  // it was listed: missing at once when its suffix is not listed, else
  // found in its table.
  if (name != nullptr && PwdDir != nullptr && Pwd == PwdDirAt &&
      StringSettingChanges == PwdDirChanges && PwdDir->generation == CommandsRun) {
    std::string_view base(name);
    if (!base.empty() && base.size() <= kCachedNameMax && base != "." &&
        base.find('/') == std::string_view::npos) {
      if (!PwdDir->suffixes.MayHold(base)) return 0;
      // Or an entry read since the last command.
      CachedFile* e = FindEntry(PwdDir, base, NameHash(base));
      if (e == nullptr) return 0;
      if ((e->flags & CACHED_KNOWN) && e->generation == CommandsRun)
        return Augmake != nullptr && (e->flags & CACHED_IS_DIR) ? 0 : e->time;
    }
  }
  return CachedFileStamp(name, 0);
}

TimeStamp CachedFileStamp(const char* name, int16_t refresh) {
  if (name == nullptr || name[0] == 0) return 0;
  std::string_view dir_name, base;
  bool path_built = false;  // PathBuf holds the whole path
  if (std::strchr(name, '/') == nullptr && !(name[0] == '.' && name[1] == 0) &&
      TidyPwd() != nullptr) {
    // The usual question: a plain name in the current directory.
    dir_name = PwdTidy;
    base = name;
  } else {
    BuildCachePath(name);
    path_built = true;
    std::string_view path(PathBuf);
    if (size_t slash = path.rfind('/'); slash == std::string_view::npos) {
      dir_name = ".";
      base = path;
    } else {
      dir_name = slash == 0 ? std::string_view("/") : path.substr(0, slash);
      base = path.substr(slash + 1);
    }
    if (base.empty()) base = ".";  // the root itself
  }
  // The whole path, for a message or a status read.
  struct PathMaker {
    bool built;
    std::string_view base;
    static const char* Make(void* p) {
      PathMaker* m = static_cast<PathMaker*>(p);
      if (!m->built) {
        PathBuf.assign(PwdTidy);
        PathBuf += '/';
        PathBuf += m->base;
        m->built = true;
      }
      return PathBuf.c_str();
    }
  } maker{path_built, base};
  auto full_path = [&]() { return PathMaker::Make(&maker); };

  CachedDir* dir = LastDir;
  bool created = false;
  if (dir == nullptr || dir->name_length != dir_name.size() ||
      std::memcmp(dir->name, dir_name.data(), dir_name.size()) != 0) {
    DirBuf.assign(dir_name);
    uint32_t hash;
    int bucket = HashName(DirBuf.c_str(), &hash);
    dir = FindDir(DirBuf.c_str(), hash, bucket);
    if (dir == nullptr) {
      if (Verbosity & VERBOSE_CACHE) Trace(stdout, "Caching directory [%s]\n", DirBuf.c_str());
      created = true;
      dir = &DirPool.emplace_back();
      dir->name = DupStr(DirBuf.c_str());
      dir->name_length = DirBuf.size();
      dir->hash = hash;
      dir->next = DirCacheTable[bucket];
      dir->generation = CommandsRun;
      dir->checked_generation = CommandsRun;
      DirCacheTable[bucket] = dir;
      if (!AdoptPrefetch(dir)) ListInto(dir, dir->name, CommandsRun);
    }
    LastDir = dir;
  }
  if (!path_built) {
    // The directory of plain names, while PWD stays as it is.
    PwdDir = dir;
    PwdDirAt = PwdSeenAt;
    PwdDirChanges = PwdSeenChanges;
  }

  if (base.size() > kCachedNameMax) return 0;  // no system has such a name
  // A name whose suffix no entry has is not in the listing: its hash is
  // only worked out when it is to be added.
  bool suffix_held = dir->suffixes.MayHold(base);
  uint32_t hash = suffix_held ? NameHash(base) : 0;
  CachedFile* entry = suffix_held ? FindEntry(dir, base, hash) : nullptr;

  // A command run since the entry (or, for a name not listed, the directory)
  // was read may have made, changed or removed the file: a clean target's
  // recipe removes what later targets look for, a recipe may write a file
  // besides its target. Such an entry is read afresh, quietly, once. A name
  // that is missing stays missing while nothing was added to the directory.
  bool stale = !created && (entry != nullptr ? entry->generation : dir->generation) != CommandsRun;
  if (stale && !refresh &&
      (entry == nullptr || ((entry->flags & CACHED_ASKED) && entry->time == 0)) &&
      DirUnchanged(dir)) {
    if (entry != nullptr) entry->generation = CommandsRun;
    stale = false;
  }
  // After a command, a long listing whose entries are being read afresh one
  // by one (a walk over targets found up to date) is read afresh whole, on
  // several threads, once as many of its entries have been as that costs.
  if (stale && !refresh && entry != nullptr && dir->files.size() >= kSharedStatMin &&
      Processors() > 1) {
    if (dir->fresh_generation != CommandsRun) {
      dir->fresh_generation = CommandsRun;
      dir->fresh_reads = 0;
    }
    if (++dir->fresh_reads >= std::max<size_t>(256, dir->files.size() / 64)) {
      if (int fd = HandleOf(dir); fd >= 0) {
        RefreshListing(dir, fd);
        stale = false;
      }
    }
  }
  if ((refresh && !created) || stale) {
    if (!suffix_held) hash = NameHash(base);
    if (refresh && (Verbosity & VERBOSE_CACHE))
      Trace(stdout, "Updating dir cache entry for [%s]\n", full_path());
    int64_t time = 0;
    bool is_dir = false;
    if (base.size() > static_cast<uint32_t>(NameMax) ||
        StatEntry(dir, base.data(), PathMaker::Make, &maker, &time, &is_dir) != 0) {
      // A missing name keeps an entry, so that it is not read again until the
      // next command.
      if (entry == nullptr && stale)
        entry = AddEntry(dir, base, hash, 0, CACHED_KNOWN | CACHED_ASKED, CommandsRun);
      if (entry != nullptr) entry->time = 0;
    } else {
      if (entry == nullptr)
        entry =
            AddEntry(dir, base, hash, 0, CACHED_ASKED | (is_dir ? CACHED_IS_DIR : 0), CommandsRun);
      // An entry kept for a missing name takes the kind of what appeared.
      if (stale && entry->time == 0)
        entry->flags =
            static_cast<uint8_t>((entry->flags & ~CACHED_IS_DIR) | (is_dir ? CACHED_IS_DIR : 0));
      entry->time = time;
    }
    if (entry != nullptr) {
      entry->generation = CommandsRun;
      entry->flags |= CACHED_KNOWN;
    }
  } else if (entry != nullptr && !(entry->flags & CACHED_KNOWN)) {
    int64_t time = 0;
    bool is_dir = false;
    // An entry that vanished (or a dangling link) since the listing counts
    // as missing rather than borrowing another's time.
    bool found = StatEntry(dir, base.data(), PathMaker::Make, &maker, &time, &is_dir) == 0;
    entry->time = found ? time : 0;
    entry->flags = ReadFlags(entry->flags, found, is_dir);
  }

  if (entry == nullptr) return 0;
  if (Augmake != nullptr && (entry->flags & CACHED_IS_DIR)) return 0;
  return entry->time;
}

void NoteCommandRun() { ++CommandsRun; }

void PrefetchStartDir() {
  DropPrefetch();
  const char* pwd = TidyPwd();
  if (pwd == nullptr) return;
  Pending = new Prefetch;
  Pending->path = pwd;
  Pending->generation = CommandsRun;
  try {
    Pending->thread = std::thread(
        [](Prefetch* p) { ListInto(&p->dir, p->path.c_str(), p->generation); }, Pending);
  } catch (const std::system_error&) {
    DropPrefetch();  // listed when first asked for, as without this
  }
}

void ResetDirCache() {
  DropPrefetch();
  CommandsRun = 0;
  LastDir = nullptr;
  PwdDir = nullptr;
  PwdDirAt = nullptr;
  PwdSeen.clear();
  PwdTidy.clear();
  PwdTidyUsable = false;
  PwdSeenAt = nullptr;
  for (CachedDir& d : DirPool) {
    FreeStr(d.name);
    if (d.fd >= 0) close(d.fd);
  }
  DirHandles = 0;
  DirPool.clear();
  for (CachedDir*& head : DirCacheTable) head = nullptr;
}
