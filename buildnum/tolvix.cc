// tolvix: adds one to the build number kept in a one-line header file
// "#define BUILD_NUM %d".

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// The first line is read into a buffer of this size, newline included if it
// fits, so at most kLineSize - 1 characters of it count.
constexpr int kLineSize = 120;

// Length of "#define BUILD_NUM "; these characters are not examined, so any
// macro name of the same length works.
constexpr std::size_t kPrefixLength = 18;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads the number at the start of `text` in 16-bit arithmetic, so that digits
// beyond the range wrap rather than overflow. No digits read as 0.
int16_t ParseNumber(const char* text) {
  while (IsBlank(*text)) ++text;
  bool negative = *text == '-';
  if (*text == '+' || *text == '-') ++text;
  uint16_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text)
    value = static_cast<uint16_t>(value * 10u + static_cast<unsigned>(*text - '0'));
  if (negative) value = static_cast<uint16_t>(0u - value);
  return static_cast<int16_t>(value);
}

namespace fs = std::filesystem;

// Writes the line to a stream and closes it; false when any byte of it did
// not get there (a full disk, a file-size limit, a device that takes none).
bool WriteLine(FILE* out, const std::string& line) {
  bool written = std::fwrite(line.data(), 1, line.size(), out) == line.size();
  if (std::fflush(out) != 0) written = false;
  if (std::fclose(out) != 0) written = false;
  return written;
}

// A regular file gets its new line in a new file beside it, which is then
// renamed over it: whatever fails on the way, the old file stays whole. The
// new file takes the old one's permissions; a symbolic link is kept and the
// file it names is the one replaced.
bool Replace(const fs::path& file, const std::string& line) {
  std::error_code ec;
  fs::perms mode = fs::status(file, ec).permissions();
  if (ec) return false;
  fs::path fresh;
  FILE* out = nullptr;
  std::string stem = "." + file.filename().string() + ".tolvix";
  for (int n = 0; n < 100 && out == nullptr; ++n) {
    fresh = file.parent_path() / (stem + std::to_string(n));
    out = std::fopen(fresh.c_str(), "wx");
    if (out == nullptr && !fs::exists(fs::symlink_status(fresh, ec))) break;
  }
  if (out == nullptr) return false;
  bool ok = WriteLine(out, line);
  if (ok) fs::permissions(fresh, mode, ec);
  if (ok && !ec) fs::rename(fresh, file, ec);
  if (ok && !ec) return true;
  fs::remove(fresh, ec);
  return false;
}

// Where no new file can be made beside it (a directory that cannot be
// written, a disk too full for a second copy), the file is written over in
// place, never emptied first. A file shorter than the line is lengthened
// first, so that a limit or a full disk stops the run before any byte of the
// old number is replaced (and the old length comes back); the rest of a
// longer file is cut off only once the line is there.
bool Overwrite(const fs::path& file, const std::string& line) {
  std::error_code ec;
  std::uintmax_t size = fs::file_size(file, ec);
  if (ec) return false;
  if (size < line.size()) {
    fs::resize_file(file, line.size(), ec);
    if (ec) return false;
  }
  FILE* out = std::fopen(file.c_str(), "r+");
  if (out == nullptr || !WriteLine(out, line)) {
    if (size < line.size()) fs::resize_file(file, size, ec);
    return false;
  }
  fs::resize_file(file, line.size(), ec);
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::printf("usage: tolvix <file>\n");
    return 1;
  }
  const char* name = argv[1];

  FILE* in = std::fopen(name, "r");
  if (in == nullptr) {
    std::printf("can't open file %s\n", name);
    return 1;
  }
  // Cleared first: an empty file, a read error or a line shorter than the
  // prefix leaves no number behind the prefix, and that reads as 0.
  char line[kLineSize] = {};
  if (std::fgets(line, kLineSize, in) == nullptr) line[0] = 0;
  std::fclose(in);

  int16_t number = std::strlen(line) > kPrefixLength ? ParseNumber(line + kPrefixLength) : 0;
  int16_t next = static_cast<int16_t>(static_cast<uint16_t>(number) + 1u);
  std::string text = "#define BUILD_NUM " + std::to_string(next) + "\n";

#ifdef SIGXFSZ
  // Past a file-size limit a write fails instead of ending the program, so
  // the new file is removed and the failure reported.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  std::error_code ec;
  fs::path file = fs::canonical(name, ec);
  bool written;
  if (!ec && fs::is_regular_file(file, ec)) {
    // A file that cannot be written (read-only) stays as it was.
    FILE* probe = std::fopen(file.c_str(), "r+");
    if (probe == nullptr) {
      std::printf("can't write to file %s\n", name);
      return 1;
    }
    std::fclose(probe);

    // A full disk may have no room for a second copy: the line then goes
    // over the old one in its place.
    written = Replace(file, text) || Overwrite(file, text);
  } else {
    // A device or anything else that is not a regular file is written as it
    // stands; a directory cannot be opened for writing at all.
    FILE* out = std::fopen(name, "w");
    written = out != nullptr && WriteLine(out, text);
  }
  if (!written) {
    std::printf("can't write to file %s\n", name);
    return 1;
  }
  return 0;
}
