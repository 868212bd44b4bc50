// A small filter over name hashes that tells, without visiting a large
// table, that a name is certainly not in it. Each name sets two bits of one
// 64-bit word; a name whose two bits are not both set was never added. It
// is a few bits per name, so it stays in the processor's cache where the
// table it guards does not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

struct NameFilter {
  std::vector<uint64_t> words;  // size a power of two, or empty (then it filters nothing)
  unsigned shift = 64;          // 64 - log2(words.size())

  static uint64_t Mix(uint32_t hash) {
    uint64_t m = (static_cast<uint64_t>(hash) ^ 0x5bd1e995u) * 0x9E3779B97F4A7C15ull;
    return m ^ (m >> 29);
  }
  static uint64_t Bits(uint64_t m) {
    return (uint64_t{1} << (m & 63)) | (uint64_t{1} << ((m >> 6) & 63));
  }

  /// Empties the filter and sizes it for about n names.
  void Reset(size_t n) {
    size_t want = n / 4 + 1;  // 16 bits a name
    size_t size = 1;
    unsigned log = 0;
    while (size < want) {
      size <<= 1;
      ++log;
    }
    words.assign(size, 0);
    shift = 64 - log;
  }
  void Add(uint32_t hash) {
    if (words.empty()) return;
    uint64_t m = Mix(hash);
    words[shift == 64 ? 0 : (m * 0xD6E8FEB86659FD93ull) >> shift] |= Bits(m);
  }
  /// False only when no name of that hash was added since the last Reset.
  bool MayHold(uint32_t hash) const {
    if (words.empty()) return true;
    uint64_t m = Mix(hash);
    uint64_t bits = Bits(m);
    return (words[shift == 64 ? 0 : (m * 0xD6E8FEB86659FD93ull) >> shift] & bits) == bits;
  }
};

/// The suffixes (from the last ".") of a set of names, each with whether its
/// name has no other dot, a bit each by a hash: a name whose bit is clear
/// has a suffix (and one dot or several) that no name of the set has (the candidates
/// that inference tries, foo.c.o beside foo.c, mostly differ so from every
/// file there is). 512 bytes, so it stays in the processor's nearest cache.
struct SuffixSet {
  uint64_t bits[64] = {};

  /// The hash of the part of name from its last "." (0 without one), and
  /// the count of its dots, as far as Bit tells them apart (0, 1, more).
  static uint32_t SuffixHash(std::string_view name, unsigned* dots) {
    // One pass from the end: the suffix is hashed back to front.
    const char* begin = name.data();
    const char* p = begin + name.size();
    uint32_t h = 2166136261u;
    while (p != begin) {
      char c = *--p;
      h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
      if (c == '.') {
        *dots = 1;
        while (p != begin)
          if (*--p == '.') {
            *dots = 2;
            break;
          }
        return h;
      }
    }
    *dots = 0;
    return 0;
  }
  static unsigned Bit(uint32_t suffix_hash, unsigned dots) {
    uint32_t h = suffix_hash ^ ((dots < 2 ? dots : 2) * 0x9E3779B9u);
    return (h ^ (h >> 16)) & 4095u;
  }
  static unsigned BitOf(std::string_view name) {
    unsigned dots = 0;
    uint32_t h = SuffixHash(name, &dots);
    return Bit(h, dots);
  }
  void Add(std::string_view name) {
    unsigned bit = BitOf(name);
    bits[bit >> 6] |= uint64_t{1} << (bit & 63);
  }
  bool HasBit(unsigned bit) const { return (bits[bit >> 6] & (uint64_t{1} << (bit & 63))) != 0; }
  bool MayHold(std::string_view name) const { return HasBit(BitOf(name)); }
};
