/*
 * Splits, joins and interns path strings by their text alone, without asking the file system.
 * DirBrkStr tells which characters divide components, and DirSepStr is what gets inserted between
 * them. JoinPath builds its result in one shared buffer and normalises it there; RelativePath
 * splits both paths and grows its answer through repeated joins. Interned directory names live in
 * a separate table that lasts until ResetDirNames.
 */
#include "infer/paths.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/strings.h"
#include "core/symbols.h"

// The zero test is needed because strchr also finds the terminator; without it the skipping loops
// would run past the end of a string.
bool IsPathBreak(char c) {
  return c != 0 && DirBrkStr != nullptr && std::strchr(DirBrkStr, c) != nullptr;
}

namespace {

char kEmptyName[1] = {0};

// The result buffer of JoinPath, shared by every call.
char* JoinBuffer = nullptr;
size_t JoinSize = 0;

bool IsSeparator(char c) { return IsPathBreak(c); }

// The directory-name table of InternDirName.
struct DirNameNode {
  char* name = nullptr;
  uint32_t hash = 0;
  DirNameNode* next = nullptr;
};
constexpr int kDirChains = 20;
DirNameNode* DirNames[kDirChains] = {};

// First separator at or after p, else the end of the string.
char* NextSeparator(char* p) {
  while (*p != 0 && !IsSeparator(*p)) ++p;
  return p;
}

char* SkipSeparators(char* p) {
  while (IsSeparator(*p)) ++p;
  return p;
}

bool ComponentIs(const char* start, const char* end, const char* text) {
  size_t n = std::strlen(text);
  return static_cast<size_t>(end - start) == n && std::strncmp(start, text, n) == 0;
}

// Drops "." components and "name/.." pairs that are followed by a further
// component. The last two components are never touched, so "./x" and "a/.."
// stay as they are.
void Normalise(char* buf) {
  char* p = buf;
  while (*p != 0) {
    char* q = NextSeparator(p);
    if (*q == 0) return;
    char* r = NextSeparator(q + 1);
    if (*r == 0) return;
    if (ComponentIs(p, q, ".")) {
      char* rest = SkipSeparators(q);
      std::memmove(p, rest, std::strlen(rest) + 1);
      // Start over, since a removal can expose a new pair: "a/b/../../c" becomes "a/../c" and then
      // "c".
      p = buf;
    } else if (ComponentIs(p, q, "..")) {
      // Tested before the pair case, so that "../../x" does not collapse to "x".
      p = q + 1;
    } else if (ComponentIs(q + 1, r, "..")) {
      char* rest = SkipSeparators(r);
      std::memmove(p, rest, std::strlen(rest) + 1);
      p = buf;
    } else {
      p = q + 1;
    }
  }
}

}  // namespace

// Returns a pointer into name, not a copy; "a/b//" gives "//".
char* BaseName(char* name) {
  if (name == nullptr || *name == 0) return name;
  char* p = name;
  for (char* s = name; *s; ++s)
    if (IsSeparator(*s)) p = s + 1;
  if (*p != 0) return p;
  // The name ends in separators: the answer is that trailing run.
  for (char* s = p - 1; s > name; --s)
    if (!IsSeparator(s[-1])) return s;
  return name;
}

// Cuts name in place, so the caller's string changes: "src//foo.c" becomes "src" and "/foo"
// becomes "/". Without a separator name stays whole and the shared empty string is returned.
char* DirName(char* name) {
  if (name == nullptr || *name == 0) return name;
  char* last = nullptr;
  for (char* s = name; *s; ++s)
    if (IsSeparator(*s)) last = s;
  if (last == nullptr) return kEmptyName;
  char* s = last;
  while (s > name && IsSeparator(*s)) --s;
  s[1] = 0;
  return name;
}

// The next call overwrites the result. Neither argument may point into it, because growing can
// move the buffer.
char* JoinPath(const char* directory, const char* file) {
  size_t dl = directory ? std::strlen(directory) : 0;
  size_t fl = file ? std::strlen(file) : 0;
  const char* sep = DirSepStr ? DirSepStr : "";
  size_t need = std::strlen(sep) + dl + fl + 1;
  if (need > JoinSize) {
    // Rounds to a multiple of 16 above need: 10 gives 16, 16 gives 32.
    JoinSize = (need + 16) & ~static_cast<size_t>(15);
    JoinBuffer = static_cast<char*>(ReallocMem(JoinBuffer, JoinSize));
  }
  char* w = JoinBuffer;
  if (dl != 0) {
    std::memcpy(w, directory, dl);
    w += dl;
    if (!IsSeparator(directory[dl - 1])) {
      std::strcpy(w, sep);
      w += std::strlen(sep);
    }
  }
  *w = 0;
  if (fl != 0) {
    const char* f = file;
    while (IsSeparator(*f)) ++f;
    std::strcpy(w, f);
  }
  Normalise(JoinBuffer);
  return JoinBuffer;
}

std::vector<std::string> PathComponents(const char* path) {
  std::vector<std::string> parts;
  for (const char* p = path ? path : ""; *p;) {
    while (IsPathBreak(*p)) ++p;
    const char* start = p;
    while (*p && !IsPathBreak(*p)) ++p;
    if (p > start) parts.emplace_back(start, p);
  }
  return parts;
}

// Equal names yield the same pointer until ResetDirNames.
const char* InternDirName(const char* name) {
  if (name == nullptr) return "";
  uint32_t hash = 0;
  int chain = HashName(name, &hash) % kDirChains;
  for (DirNameNode* n = DirNames[chain]; n != nullptr; n = n->next)
    if (n->hash == hash && std::strcmp(n->name, name) == 0) return n->name;
  DirNameNode* n = new DirNameNode;
  n->name = DupStr(name);
  n->hash = hash;
  n->next = DirNames[chain];
  DirNames[chain] = n;
  return n->name;
}

// From "a/b" to "a/c/d" one component is shared, so one ".." is followed by "c" and "d": "../c/d".
// Equal paths give an empty string. The caller owns the copy.
char* RelativePath(const char* from, const char* to) {
  std::vector<std::string> a = PathComponents(from);
  std::vector<std::string> b = PathComponents(to);
  size_t same = 0;
  if (from != nullptr && *from && to != nullptr && *to)
    while (same < a.size() && same < b.size() && a[same] == b[same]) ++same;
  std::string result;
  for (size_t i = same; i < a.size(); ++i) {
    result += "..";
    result += DirSepStr ? DirSepStr : "";
  }
  for (size_t i = same; i < b.size(); ++i) result = JoinPath(result.c_str(), b[i].c_str());
  return DupStr(result.c_str());
}

// Only unlinks the chains: names handed out earlier stay readable, but interning them again gives
// new pointers.
void ResetDirNames() {
  for (auto& chain : DirNames) chain = nullptr;
}
