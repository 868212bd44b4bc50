// Archive libraries in the common "ar" format: the members' names and
// recorded times, the symbol table, and setting a member's time in place.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct ArchiveMember {
  std::string name;     // without a directory part
  int64_t date = 0;     // seconds since the epoch, as recorded (0 when not kept)
  uint64_t header = 0;  // offset of the member's header in the archive
};

struct ArchiveIndex {
  // The members in file order, without the symbol table and the long-name
  // table.
  std::vector<ArchiveMember> members;
  // The first member of each name.
  std::unordered_map<std::string, size_t> by_name;
  // Each symbol of the symbol table, with the member that defines it.
  std::unordered_map<std::string, size_t> symbols;
  bool has_symbols = false;  // the archive has a symbol table member
};

enum class ArchiveStatus {
  kRead,        // a well-formed archive
  kMissing,     // no such file
  kUnreadable,  // it exists but cannot be opened or read
  kMalformed,   // not an archive, damaged or cut short
};

/// Fills out with the n bytes at offset; false unless all of them exist.
using ArchiveReader = std::function<bool(uint64_t offset, size_t n, char* out)>;

/// Reads the headers of an archive of size bytes that come from read.
/// False when it is not well-formed. GNU and BSD member names and symbol
/// tables are understood, and thin archives (members kept outside) too.
bool ParseArchive(const ArchiveReader& read, uint64_t size, ArchiveIndex* index);

/// The archive at path, read once and kept while the file is unchanged.
/// Null unless *status is kRead.
const ArchiveIndex* LoadArchive(const char* path, ArchiveStatus* status);
/// Records seconds as the time of the member whose header is at offset
/// header in the archive at path; 0 on success, -1 otherwise.
int SetArchiveMemberDate(const char* path, uint64_t header, int64_t seconds);
/// Parses an archive held in memory (for tests and small inputs).
bool ParseArchiveBytes(std::string_view bytes, ArchiveIndex* index);
/// Forgets the archives read so far.
void ResetArchiveCache();
