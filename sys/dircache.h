// The directory cache: file times from one listing per directory.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "core/targets.h"

inline constexpr uint16_t CACHED_IS_DIR = 0x4000;  // the entry is a directory

struct CachedFile {
  char* name = nullptr;  // owned; the entry's name without its directory
  TimeStamp time = 0;    // modification time; 0 after a refresh found it missing
  uint16_t is_dir = 0;   // CACHED_IS_DIR or 0
  CachedFile* next = nullptr;
  uint32_t generation = 0;  // the count of commands run when time was read
};

struct CachedDir {
  char* name = nullptr;  // owned; the directory's path
  uint32_t hash = 0;     // HashName of name
  CachedFile* files = nullptr;
  CachedDir* next = nullptr;  // next record of the same bucket

  // Beside the record: the entries by name, so that a directory of many
  // thousand files is not searched entry by entry. It maps a name to the
  // first entry of that name in files.
  std::unordered_map<std::string_view, CachedFile*> index;
  uint32_t generation = 0;  // the count of commands run when it was listed
};

/// The chains of cached directories, by HashName of the directory % 200.
extern CachedDir* DirCacheTable[200];

/// Time of name from the cache, 0 when the cache holds none. refresh reads
/// the entry afresh. A directory is listed the first time one of its files
/// is asked for; later questions are answered from memory.
TimeStamp CachedFileStamp(const char* name, int16_t refresh);
/// Notes that a command has run: it may have made or removed any file, so
/// every entry read before it is read afresh the next time it is asked for.
void NoteCommandRun();
/// Forgets every cached directory (for tests that run twice in a process).
void ResetDirCache();
