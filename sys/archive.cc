/*
 * Reads ar archives into an index of members and symbols, and rewrites a member's date in place.
 * ParseArchive walks the headers through a read callback, so one parser serves both bytes in
 * memory and an open file. Symbol tables name members by header offset, so their entries are
 * collected during the walk and resolved after it. LoadArchive keeps one index per path and parses
 * again when the file's identity, size or times differ. The pointer it returns leads into that
 * cache and holds until the path is read again or ResetArchiveCache is called.
 */
#include "sys/archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

namespace {

constexpr size_t kHeaderSize = 60;
// Sizes come from the file and are handed to allocations, so tables and long names above 1 GiB are
// refused first.
constexpr uint64_t kTableLimit = uint64_t{1} << 30;  // larger tables are not believed

// A decimal field of a header: digits, then blanks to its end. Empty is 0.
bool Decimal(const char* field, size_t width, uint64_t* value) {
  // This cannot overflow, since the widest field passed is 15 digits. On false *value is left as
  // it was; "5 3" fails because a digit follows the blank.
  uint64_t v = 0;
  size_t i = 0;
  for (; i < width && field[i] >= '0' && field[i] <= '9'; ++i) v = v * 10 + (field[i] - '0');
  for (size_t j = i; j < width; ++j)
    if (field[j] != ' ') return false;
  *value = v;
  return true;
}

uint64_t BigEndian(const unsigned char* p, int width) {
  uint64_t v = 0;
  for (int i = 0; i < width; ++i) v = (v << 8) | p[i];
  return v;
}

uint64_t LittleEndian(const unsigned char* p, int width) {
  uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

std::string TrimRight(std::string_view s, char c) {
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return std::string(s);
}

struct SymbolRef {
  std::string name;
  uint64_t header;
};

// The symbol table of GNU archives ("/" with 4-byte and "/SYM64/" with
// 8-byte big-endian numbers): a count, the header offsets, then the names.
bool GnuSymbols(const std::string& data, int width, std::vector<SymbolRef>* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  if (data.size() < static_cast<size_t>(width)) return false;
  uint64_t count = BigEndian(p, width);
  // Dividing, instead of multiplying count by width, avoids overflow. With width 4 and count 2 the
  // offsets lie at 4 and 8 and the names start at 12.
  if (count > (data.size() - width) / width) return false;
  size_t names = width + count * width;
  for (uint64_t i = 0; i < count; ++i) {
    size_t end = data.find('\0', names);
    if (end == std::string::npos) return false;
    out->push_back({data.substr(names, end - names), BigEndian(p + width + i * width, width)});
    names = end + 1;
  }
  return true;
}

// The symbol table of BSD archives ("__.SYMDEF", little-endian): the byte
// length of the (name offset, header offset) pairs, the pairs, the byte
// length of the names, the names.
bool BsdSymbols(const std::string& data, int width, std::vector<SymbolRef>* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  if (data.size() < static_cast<size_t>(width)) return false;
  uint64_t pairs = LittleEndian(p, width);
  // Only whole pairs are accepted, so the loop below stays inside them. With width 4 and pairs 16,
  // the pairs start at 4 and 12, the length of the names is at 20 and the names are at 24.
  if (pairs > data.size() - width || pairs % (2 * width) != 0) return false;
  size_t strings_at = width + pairs;
  if (data.size() - strings_at < static_cast<size_t>(width)) return false;
  uint64_t strings = LittleEndian(p + strings_at, width);
  if (strings > data.size() - strings_at - width) return false;
  std::string_view names(data.data() + strings_at + width, strings);
  for (uint64_t at = width; at < width + pairs; at += 2 * width) {
    uint64_t name = LittleEndian(p + at, width);
    if (name >= names.size()) return false;
    size_t end = names.find('\0', name);
    if (end == std::string_view::npos) end = names.size();
    out->push_back({std::string(names.substr(name, end - name)), LittleEndian(p + at + width, width)});
  }
  return true;
}

}  // namespace

// On false *index may hold the members met before the fault, so it is to be used only after true.
bool ParseArchive(const ArchiveReader& read, uint64_t size, ArchiveIndex* index) {
  *index = ArchiveIndex();
  char magic[8];
  if (size < 8 || !read(0, 8, magic)) return false;
  bool thin = std::memcmp(magic, "!<thin>\n", 8) == 0;
  if (!thin && std::memcmp(magic, "!<arch>\n", 8) != 0) return false;

  std::string long_names;
  std::vector<SymbolRef> symbols;
  std::map<uint64_t, size_t> by_header;
  uint64_t pos = 8;
  while (pos < size) {
    // A lone newline may pad the end of an archive of odd length.
    if (pos + 1 == size) {
      char c;
      if (!read(pos, 1, &c) || c != '\n') return false;
      break;
    }
    char h[kHeaderSize];
    if (size - pos < kHeaderSize || !read(pos, kHeaderSize, h)) return false;
    if (h[58] != '`' || h[59] != '\n') return false;
    uint64_t data_size = 0, date = 0;
    if (!Decimal(h + 48, 10, &data_size) || !Decimal(h + 16, 12, &date)) return false;
    uint64_t data = pos + kHeaderSize;
    std::string_view raw(h, 16);
    std::string name;
    bool special = false;  // the symbol table or the long-name table
    int gnu_symbols = 0, bsd_symbols = 0;
    uint64_t skip = 0;  // bytes of the data that hold a BSD long name
    if (raw == "/               ") {
      gnu_symbols = 4;
    } else if (raw.substr(0, 8) == "/SYM64/ ") {
      gnu_symbols = 8;
    } else if (raw.substr(0, 3) == "// ") {
      special = true;
      if (data_size > kTableLimit || data_size > size - data) return false;
      long_names.resize(data_size);
      if (!read(data, data_size, long_names.data())) return false;
    } else if (raw[0] == '/' && raw[1] >= '0' && raw[1] <= '9') {
      // For /12 the name starts at byte 12 of the long-name table. That table must come before the
      // member, since an empty one fails the range check.
      uint64_t at = 0;
      if (!Decimal(h + 1, 15, &at) || at >= long_names.size()) return false;
      size_t end = long_names.find('\n', at);
      if (end == std::string::npos) return false;
      name = TrimRight(std::string_view(long_names).substr(at, end - at), '/');
    } else if (raw.substr(0, 3) == "#1/") {
      // #1/20 puts the name in the first 20 bytes of the data, which data_size includes; NULs that
      // pad it are trimmed.
      if (!Decimal(h + 3, 13, &skip) || skip > data_size || skip > kTableLimit ||
          skip > size - data)
        return false;
      name.resize(skip);
      if (!read(data, skip, name.data())) return false;
      name = TrimRight(name, '\0');
    } else {
      // Blanks go first, because the slash that ends a GNU name stands before them.
      name = TrimRight(TrimRight(raw, ' '), '/');
    }
    // Tested after the name is decoded, as the name of a BSD table may itself be stored as a long
    // name.
    if (name == "__.SYMDEF" || name == "__.SYMDEF SORTED") bsd_symbols = 4;
    if (name == "__.SYMDEF_64" || name == "__.SYMDEF_64 SORTED") bsd_symbols = 8;

    if (gnu_symbols != 0 || bsd_symbols != 0) {
      special = true;
      uint64_t n = data_size - skip;
      if (n > kTableLimit || data_size > size - data) return false;
      std::string table(n, '\0');
      if (!read(data + skip, n, table.data())) return false;
      bool ok = gnu_symbols != 0 ? GnuSymbols(table, gnu_symbols, &symbols)
                                 : BsdSymbols(table, bsd_symbols, &symbols);
      if (!ok) return false;
      index->has_symbols = true;
    }
    if (!special) {
      // A thin archive names its members by their paths and keeps their
      // data outside.
      if (thin) {
        // For dir/x.o only x.o is kept. Just the name bytes, if any, follow the header, so
        // data_size shrinks to skip.
        if (size_t slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
        data_size = skip;
      }
      if (name.empty()) return false;
      by_header[pos] = index->members.size();
      // The first member of a name wins. This must come before name is moved from below.
      index->by_name.try_emplace(name, index->members.size());
      index->members.push_back({std::move(name), static_cast<int64_t>(date), pos});
    }
    if (data_size > size - data) return false;  // cut short
    // Headers start at even offsets, so 5 bytes of data take 6. A last member without its padding
    // byte leaves pos at size + 1, which ends the loop.
    pos = data + data_size + (data_size & 1);
  }

  // This waits for the walk to end because a symbol table can precede the members it points to.
  // Offsets that match no header are skipped, and the first definition of a symbol wins.
  for (const SymbolRef& s : symbols) {
    auto it = by_header.find(s.header);
    if (it != by_header.end()) index->symbols.try_emplace(s.name, it->second);
  }
  return true;
}

bool ParseArchiveBytes(std::string_view bytes, ArchiveIndex* index) {
  auto read = [bytes](uint64_t offset, size_t n, char* out) {
    if (offset > bytes.size() || n > bytes.size() - offset) return false;
    std::memcpy(out, bytes.data() + offset, n);
    return true;
  };
  return ParseArchive(read, bytes.size(), index);
}

namespace {

// An archive read once, with what identified the file when it was read.
struct CachedArchive {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{}, ctime{};
  ArchiveStatus status = ArchiveStatus::kMissing;
  ArchiveIndex index;
};

// Map nodes do not move, so an index handed out stays in place when other paths are added.
std::map<std::string, CachedArchive>& Archives() {
  static std::map<std::string, CachedArchive> archives;
  return archives;
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// io_error tells a failed read from bad content, since ParseArchive returns false for both. An
// early end of file counts as malformed.
ArchiveStatus ReadArchiveFile(int fd, uint64_t size, ArchiveIndex* index) {
  bool io_error = false;
  auto read = [fd, &io_error](uint64_t offset, size_t n, char* out) {
    size_t done = 0;
    while (done < n) {
      ssize_t r = pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) io_error = true;
      if (r <= 0) return false;
      done += static_cast<size_t>(r);
    }
    return true;
  };
  bool ok = ParseArchive(read, size, index);
  if (io_error) return ArchiveStatus::kUnreadable;
  return ok ? ArchiveStatus::kRead : ArchiveStatus::kMalformed;
}

}  // namespace

const ArchiveIndex* LoadArchive(const char* path, ArchiveStatus* status) {
  struct stat st;
  if (path == nullptr || stat(path, &st) != 0) {
    *status = errno == ENOENT || errno == ENOTDIR || path == nullptr ? ArchiveStatus::kMissing
                                                                      : ArchiveStatus::kUnreadable;
    return nullptr;
  }
  CachedArchive& a = Archives()[path];
  // Comparing ctime catches a rewrite that kept size and mtime. A malformed file is remembered
  // too, but kMissing, the state of a new entry, and kUnreadable lead to another try.
  bool same = a.dev == st.st_dev && a.ino == st.st_ino && a.size == st.st_size &&
              SameTime(a.mtime, st.st_mtim) && SameTime(a.ctime, st.st_ctim) &&
              (a.status == ArchiveStatus::kRead || a.status == ArchiveStatus::kMalformed);
  if (!same) {
    a.dev = st.st_dev;
    a.ino = st.st_ino;
    a.size = st.st_size;
    a.mtime = st.st_mtim;
    a.ctime = st.st_ctim;
    a.index = ArchiveIndex();
    // Opening a directory for reading can succeed, so it is ruled out here.
    if (S_ISDIR(st.st_mode)) {
      a.status = ArchiveStatus::kUnreadable;
    } else {
      int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
      if (fd < 0) {
        a.status = ArchiveStatus::kUnreadable;
      } else {
        a.status = ReadArchiveFile(fd, static_cast<uint64_t>(st.st_size), &a.index);
        close(fd);
      }
    }
  }
  *status = a.status;
  return a.status == ArchiveStatus::kRead ? &a.index : nullptr;
}

int SetArchiveMemberDate(const char* path, uint64_t header, int64_t seconds) {
  int fd = open(path, O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  // The header is checked again just before the write, in case the archive
  // changed since it was read.
  char h[kHeaderSize];
  int rc = -1;
  char date[13];
  if (seconds >= 0 && seconds <= 999999999999 &&
      pread(fd, h, kHeaderSize, static_cast<off_t>(header)) == static_cast<ssize_t>(kHeaderSize) &&
      h[58] == '`' && h[59] == '\n') {
    // The field is left-justified and filled with blanks: 1700000000 is followed by two. The limit
    // above keeps the number to 12 digits, and the closing NUL is not written to the file.
    std::snprintf(date, sizeof date, "%-12lld", static_cast<long long>(seconds));
    if (pwrite(fd, date, 12, static_cast<off_t>(header + 16)) == 12) rc = 0;
  }
  // close can report a write error that pwrite did not, for example on a network file system.
  if (close(fd) != 0) rc = -1;
  return rc;
}

void ResetArchiveCache() { Archives().clear(); }
