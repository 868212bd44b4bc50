// Storage for records that live until the program ends (symbol entries,
// their names, target cells): carved from large blocks, without the
// per-allocation overhead of the heap, and never freed one by one.
#pragma once

#include <cstddef>

/// n bytes aligned for any record of the program's own; never freed.
void* ArenaAlloc(size_t n);
/// A copy of s in the arena.
char* ArenaDupStr(const char* s);
/// Where the arena's blocks come from: source(size) gives size bytes, or
/// null to take them from the heap. Null (the default) is the heap.
void SetArenaBlockSource(void* (*source)(size_t size));
