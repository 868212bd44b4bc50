// Heap strings and the small set of operations the whole program builds
// its text with. A null string stands for the empty string wherever one is
// read; every returned string is a new heap copy owned by the caller and
// released with FreeStr.
#pragma once

#include <cstddef>

/// Allocates n bytes; out of memory is fatal. Never returns null.
void* AllocMem(size_t n);
/// Resizes a block from AllocMem; out of memory is fatal.
void* ReallocMem(void* p, size_t n);
/// Releases a string (or block) from this module; null is accepted.
void FreeStr(char* s);
/// Allocates an empty string of capacity n+1 bytes, owned by the caller.
char* NewStr(size_t n);

/// Returns a copy of s owned by the caller; null when s is null.
char* DupStr(const char* s);
/// Returns a followed by the first n bytes of b (all of b when n is -1).
/// Frees a when consume is set; never frees b.
char* ConcatN(char* a, const char* b, long n, bool consume);
/// Returns a, a blank and b (no blank when either is empty). Frees a and b
/// when consume is set. Never returns null.
char* ConcatBlank(char* a, char* b, bool consume);
/// ConcatBlank(a, b, false), then frees a. b is untouched.
char* AppendBlank(char* a, const char* b);
/// Returns x="y" for a text x=y, with embedded double quotes escaped.
/// Fatal when s has no equals sign.
char* VoStrDup2(const char* s);
/// Points into s at the first byte that occurs in set, else at the end of s.
/// No allocation; a null s or set gives a pointer to an empty string.
char* FindAnyOf(const char* s, const char* set);
/// Points into s at the first byte that does not occur in set, else at the
/// end of s. No allocation.
char* SkipAnyOf(const char* s, const char* set);
/// Points into s at the first occurrence of pattern, or null (also for an
/// empty or null pattern). No allocation.
char* FindText(const char* s, const char* pattern);
/// Returns a copy of the bytes from start up to, not including, end. Both
/// point into one string, which is left as it was. Fatal when end lies
/// before start or beyond the end of the string.
char* SubStr(char* start, char* end);

/// Builds a string from a printf-style format; owned by the caller.
char* FormatStr(const char* format, ...) __attribute__((format(printf, 1, 2)));
