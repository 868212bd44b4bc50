// tolvix: adds one to the build number kept in a one-line header file
// "#define BUILD_NUM %d".

#include <cstdint>
#include <cstdio>
#include <cstring>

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

  FILE* out = std::fopen(name, "w");
  if (out == nullptr) {
    std::printf("can't write to file %s\n", name);
    return 1;
  }
  int16_t number = std::strlen(line) > kPrefixLength ? ParseNumber(line + kPrefixLength) : 0;
  int16_t next = static_cast<int16_t>(static_cast<uint16_t>(number) + 1u);
  bool written = std::fprintf(out, "#define BUILD_NUM %d\n", next) > 0;
  // The close flushes the line, so a full disk shows up here.
  if (std::fclose(out) != 0) written = false;
  if (!written) {
    std::printf("can't write to file %s\n", name);
    return 1;
  }
  return 0;
}
