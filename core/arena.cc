#include "core/arena.h"

#include <cstring>

#include "core/strings.h"

namespace {

// Blocks of the size of a large page, so that the system can back each with
// one page (a large makefile fills hundreds of them).
constexpr size_t kBlock = size_t{2} << 20;
constexpr size_t kAlign = alignof(std::max_align_t) < 8 ? 8 : 16;

char* Next = nullptr;
size_t Left = 0;
void* (*BlockSource)(size_t) = nullptr;

void* NewBlock() {
  if (BlockSource != nullptr)
    if (void* p = BlockSource(kBlock); p != nullptr) return p;
  return AllocMem(kBlock);
}

}  // namespace

void* ArenaAlloc(size_t n) {
  n = (n + kAlign - 1) & ~(kAlign - 1);
  if (n > kBlock / 4) return AllocMem(n);  // a large record gets its own block
  if (n > Left) {
    Next = static_cast<char*>(NewBlock());
    Left = kBlock;
  }
  void* p = Next;
  Next += n;
  Left -= n;
  return p;
}

char* ArenaDupStr(const char* s) {
  size_t n = std::strlen(s) + 1;
  // Names need no alignment: they are packed from the end of the block.
  if (n <= Left && n <= kBlock / 4) {
    Left -= n;
    char* p = Next + Left;
    std::memcpy(p, s, n);
    return p;
  }
  char* p = static_cast<char*>(ArenaAlloc(n));
  std::memcpy(p, s, n);
  return p;
}

void SetArenaBlockSource(void* (*source)(size_t size)) { BlockSource = source; }
