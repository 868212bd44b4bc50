/*
 * Builds and searches null-terminated text held in malloc'd memory. The builders measure their
 * inputs first, make one allocation through AllocMem, copy the bytes and end with the terminator.
 * The searchers allocate nothing and return positions inside the caller's text, and two such
 * positions can be handed to SubStr to copy out the piece between them.
 */
#include "core/strings.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/diag.h"

namespace {
// Shared result of FindAnyOf and SkipAnyOf for null input, so a caller can read it without a null
// test. It is not heap memory and must not reach FreeStr.
char kEmpty[1] = {0};
}  // namespace

void* AllocMem(size_t n) {
  // malloc(0) may return null, which would be taken for exhausted memory, so at least one byte is
  // requested.
  void* p = std::malloc(n ? n : 1);
  if (p == nullptr) NoMoreMemory();
  return p;
}

void* ReallocMem(void* p, size_t n) {
  void* q = std::realloc(p, n ? n : 1);
  if (q == nullptr) NoMoreMemory();
  return q;
}

void FreeStr(char* s) { std::free(s); }

char* NewStr(size_t n) {
  char* s = static_cast<char*>(AllocMem(n + 1));
  s[0] = 0;
  return s;
}

char* DupStr(const char* s) {
  if (s == nullptr) return nullptr;
  size_t n = std::strlen(s);
  char* r = static_cast<char*>(AllocMem(n + 1));
  std::memcpy(r, s, n + 1);
  return r;
}

char* ConcatN(char* a, const char* b, long n, bool consume) {
  size_t la = a ? std::strlen(a) : 0;
  size_t lb = b ? std::strlen(b) : 0;
  // A negative n keeps the whole of b, and an n beyond its end is harmless. b is measured before
  // this cut, so it needs a terminator even when n is small.
  if (n >= 0 && static_cast<size_t>(n) < lb) lb = static_cast<size_t>(n);
  char* r = static_cast<char*>(AllocMem(la + lb + 1));
  if (la) std::memcpy(r, a, la);
  if (lb) std::memcpy(r + la, b, lb);
  r[la + lb] = 0;
  if (consume && a != nullptr) std::free(a);
  return r;
}

char* ConcatBlank(char* a, char* b, bool consume) {
  size_t la = a ? std::strlen(a) : 0;
  size_t lb = b ? std::strlen(b) : 0;
  // The two extra bytes are for the blank and the terminator: "x" and "y" need 4.
  char* r = static_cast<char*>(AllocMem(la + lb + 2));
  char* p = r;
  if (la) {
    std::memcpy(p, a, la);
    p += la;
  }
  if (lb) {
    if (la) *p++ = ' ';
    std::memcpy(p, b, lb);
    p += lb;
  }
  *p = 0;
  // With consume set, a and b must be separate blocks, or the same one would be freed twice.
  if (consume) {
    std::free(a);
    std::free(b);
  }
  return r;
}

char* AppendBlank(char* a, const char* b) {
  char* r = ConcatBlank(a, const_cast<char*>(b), false);
  // Freed only after the copy is made, so b may point into a.
  std::free(a);
  return r;
}

char* VoStrDup2(const char* s) {
  if (s == nullptr || std::strchr(s, '=') == nullptr) {
    ReportFatal("VoStrDup2 invoked without argument of form x=y\n");
    if (s == nullptr) return NewStr(0);  // the fatal error returned (.ERROR)
  }
  size_t quotes = 0;
  for (const char* p = s; *p; ++p)
    if (*p == '"') ++quotes;
  // Each quote gains a backslash; the other 3 bytes are the enclosing quotes and the terminator.
  // For a=b"c that is 5 + 1 + 3 = 9.
  char* r = static_cast<char*>(AllocMem(std::strlen(s) + quotes + 3));
  char* q = r;
  bool seen_equals = false;
  for (const char* p = s; *p; ++p) {
    // Only the first equals sign opens the quoted part; a=b=c gives a="b=c".
    if (*p == '=' && !seen_equals) {
      seen_equals = true;
      *q++ = '=';
      *q++ = '"';
    } else if (*p == '"') {
      *q++ = '\\';
      *q++ = '"';
    } else {
      *q++ = *p;
    }
  }
  *q++ = '"';
  *q = 0;
  return r;
}

char* FindAnyOf(const char* s, const char* set) {
  if (s == nullptr || set == nullptr) return kEmpty;
  return const_cast<char*>(s + std::strcspn(s, set));
}

char* SkipAnyOf(const char* s, const char* set) {
  if (s == nullptr || set == nullptr) return kEmpty;
  return const_cast<char*>(s + std::strspn(s, set));
}

char* FindText(const char* s, const char* pattern) {
  if (s == nullptr || pattern == nullptr || *pattern == 0) return nullptr;
  return const_cast<char*>(std::strstr(s, pattern));
}

char* SubStr(char* start, char* end) {
  // The length test looks no further than the requested span, so cutting
  // pieces from a long line stays linear.
  size_t n = end < start ? 0 : static_cast<size_t>(end - start);
  // When end lies before start, n is 0 and nothing is read. Otherwise a result below n means the
  // string stops before end.
  size_t available = strnlen(start, n);
  if (end < start || available < n) {
    ReportFatal("Internal Error:  SubStr fails consistency test");
    n = available;  // the fatal error returned (.ERROR): copy no further than the string
  }
  char* r = static_cast<char*>(AllocMem(n + 1));
  std::memcpy(r, start, n);
  r[n] = 0;
  return r;
}

char* FormatStr(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  va_list ap2;
  // The measuring pass uses up ap, so the writing pass needs its own copy.
  va_copy(ap2, ap);
  int n = std::vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  if (n < 0) n = 0;
  char* r = static_cast<char*>(AllocMem(static_cast<size_t>(n) + 1));
  std::vsnprintf(r, static_cast<size_t>(n) + 1, format, ap2);
  va_end(ap2);
  return r;
}
