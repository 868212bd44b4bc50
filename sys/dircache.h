// The directory cache: file times from one listing per directory.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/name_filter.h"
#include "core/targets.h"

inline constexpr uint8_t CACHED_KNOWN = 0x01;   // time and kind have been read
inline constexpr uint8_t CACHED_ASKED = 0x02;   // not in the listing: kept for a missing name
inline constexpr uint8_t CACHED_IS_DIR = 0x04;  // the entry is a directory

/// The longest name an entry holds (no system has names nearly as long).
inline constexpr size_t kCachedNameMax = (size_t{1} << 24) - 1;

struct CachedFile {
  TimeStamp time = 0;        // modification time; 0 for a missing file
  uint32_t generation = 0;   // the count of commands run when time was read (or listed)
  uint32_t length : 24 = 0;  // strlen of the name
  uint32_t flags : 8 = 0;    // CACHED_* bits
  // The name without its directory: a short one in place, so that a look-up
  // reads one record; a longer one in the directory's name blocks.
  union {
    char short_name[16] = {};
    const char* long_name;
  };
  const char* Name() const { return length < sizeof short_name ? short_name : long_name; }
};

struct CachedDir {
  char* name = nullptr;       // owned; the directory's path
  size_t name_length = 0;     // strlen(name)
  uint32_t hash = 0;          // HashName of name
  CachedDir* next = nullptr;  // next record of the same bucket

  // The entries in listing order, and an open-addressing index over them:
  // each slot holds the name's hash and the entry's position plus one (0 for
  // an empty slot). The names live in large blocks owned by the directory.
  std::vector<CachedFile> files;
  std::vector<uint64_t> slots;  // size a power of two
  NameFilter filter;            // the hashes in slots
  // One bit for each suffix (from the last ".") that a name held has, by a
  // hash of it: a name whose suffix no entry has is missing at once, with
  // no look at the large tables (most of the candidates that inference
  // tries have such a suffix).
  SuffixSet suffixes;
  std::vector<std::unique_ptr<char[]>> name_blocks;
  char* block_next = nullptr;  // the free bytes at the end of the last block
  size_t block_left = 0;

  uint32_t generation = 0;  // the count of commands run when the listing was last known complete
  // The directory's own modification time when it was listed, and whether
  // the listing can be trusted to stay complete while that time stays: it
  // cannot when the directory had changed just before it was listed.
  int64_t listed_mtime_sec = 0;
  int64_t listed_mtime_nsec = 0;
  bool mtime_usable = false;
  uint32_t checked_generation = 0;
  // A handle on the directory for status reads, and the count of commands
  // run when it was opened (it is good until the next one); -1 when none.
  int fd = -1;
  uint32_t fd_generation = 0;  // the count of commands run when its time was last compared
  // Entries read afresh one by one since the last command, and the count of
  // commands that goes with it: a long listing is read afresh all at once
  // once many of its entries have been.
  uint32_t fresh_reads = 0;
  uint32_t fresh_generation = 0;
};

/// The chains of cached directories, by HashName of the directory % 200.
extern CachedDir* DirCacheTable[200];

/// Time of name from the cache, 0 when the cache holds none. refresh reads
/// the entry afresh. A directory is listed (by names only) the first time
/// one of its files is asked for; an entry's time is read the first time it
/// is asked for, and later questions are answered from memory.
TimeStamp CachedFileStamp(const char* name, int16_t refresh);
/// CachedFileStamp(name, 0), by a shorter way for a plain name of the
/// current directory while its listing is up to date.
TimeStamp QuickFileStamp(const char* name);
/// Notes that a command has run: it may have made or removed any file, so
/// every entry read before it is read afresh the next time it is asked for.
/// A name that was not listed stays missing without a system call while its
/// directory's own time shows that nothing was added to it.
void NoteCommandRun();
/// Starts listing the current directory (PWD) in the background, so that
/// the first question about one of its files finds the listing ready.
void PrefetchStartDir();
/// Forgets every cached directory (for tests that run twice in a process).
void ResetDirCache();
