#include "core/symbols.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/arena.h"
#include "core/config.h"
#include "core/diag.h"
#include "core/settings.h"
#include "core/strings.h"

SymbolTable MacroTable;
SymbolTable TargetTable;
uint32_t SourceTargetsAdded = 0;
uint32_t SuffixSourceTargetsAdded = 0;
uint32_t StringSettingChanges = 0;
uint32_t GlobalAttributes = 0;

int HashName(const char* name, uint32_t* hash) {
  uint32_t h = 0;
  size_t n = 0;
  for (const char* p = name; *p; ++p, ++n)
    h = h * 129u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*p)));
  h += static_cast<uint32_t>(n);
  if (hash != nullptr) *hash = h;
  return static_cast<int>(h % kTableSize);
}

SymbolEntry* BucketHead(const SymbolTable& table, int b) { return table.heads[b]; }

namespace {

size_t SlotOf(uint32_t hash, size_t mask) {
  // The name hash is weak in its low bits; spread it before masking.
  return static_cast<size_t>((static_cast<uint64_t>(hash) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

bool SameName(const SymbolEntry* e, uint32_t hash, const char* name) {
  return e->hash == hash && std::strcmp(e->name, name) == 0;
}

// The slot holding the entry for name, or the empty slot where it would go.
size_t FindSlot(const SymbolIndex& ix, uint32_t hash, const char* name) {
  size_t mask = ix.slots.size() - 1;
  size_t i = SlotOf(hash, mask);
  for (;; i = (i + 1) & mask) {
    const SymbolIndex::Slot& slot = ix.slots[i];
    if (slot.entry == nullptr) return i;
    if (slot.hash == hash && std::strcmp(slot.entry->name, name) == 0) return i;
  }
}

// The slot of single[] that mirrors name, or null for a longer name.
SymbolEntry** SingleOf(SymbolIndex& ix, const char* name) {
  unsigned char c = static_cast<unsigned char>(name[0]);
  return c != 0 && c < 128 && name[1] == 0 ? &ix.single[c] : nullptr;
}

SymbolEntry* IndexFind(const SymbolIndex& ix, uint32_t hash, const char* name) {
  if (ix.slots.empty() || !ix.filter.MayHold(hash)) return nullptr;
  return ix.slots[FindSlot(ix, hash, name)].entry;
}

void IndexGrow(SymbolIndex& ix) {
  std::vector<SymbolIndex::Slot> old;
  old.swap(ix.slots);
  ix.slots.assign(old.empty() ? 256 : old.size() * 2, SymbolIndex::Slot());
  ix.filter.Reset(ix.slots.size() / 2);
  // The names are all different: each goes to the first free slot from its
  // home, and no entry is visited.
  size_t mask = ix.slots.size() - 1;
  for (const SymbolIndex::Slot& slot : old)
    if (slot.entry != nullptr) {
      size_t i = SlotOf(slot.hash, mask);
      while (ix.slots[i].entry != nullptr) i = (i + 1) & mask;
      ix.slots[i] = slot;
      ix.filter.Add(slot.hash);
    }
}

// Makes entry the one found for its name, adding the name when it is new.
void IndexSet(SymbolIndex& ix, SymbolEntry* entry) {
  if ((ix.count + 1) * 2 > ix.slots.size()) IndexGrow(ix);
  size_t i = FindSlot(ix, entry->hash, entry->name);
  if (ix.slots[i].entry == nullptr) ++ix.count;
  ix.slots[i] = {entry->hash, entry};
  ix.filter.Add(entry->hash);
  if (SymbolEntry** single = SingleOf(ix, entry->name)) *single = entry;
}

// Removes the name of entry, closing the gap so that later probes still
// reach every entry.
void IndexErase(SymbolIndex& ix, SymbolEntry* entry) {
  if (ix.slots.empty()) return;
  size_t mask = ix.slots.size() - 1;
  size_t i = FindSlot(ix, entry->hash, entry->name);
  if (ix.slots[i].entry == nullptr) return;
  ix.slots[i] = SymbolIndex::Slot();
  --ix.count;
  if (SymbolEntry** single = SingleOf(ix, entry->name)) *single = nullptr;
  for (size_t j = (i + 1) & mask; ix.slots[j].entry != nullptr; j = (j + 1) & mask) {
    size_t home = SlotOf(ix.slots[j].hash, mask);
    // Move the entry back into the gap unless its home lies in (i, j].
    bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
    if (!stays) {
      ix.slots[i] = ix.slots[j];
      ix.slots[j] = SymbolIndex::Slot();
      i = j;
    }
  }
}

}  // namespace

SymbolEntry* FindSymbol(SymbolTable& table, const char* name, int* bucket, uint32_t* hash) {
  uint32_t h;
  int b = HashName(name, &h);
  if (bucket != nullptr) *bucket = b;
  if (hash != nullptr) *hash = h;
  if (SymbolEntry** single = SingleOf(table.index, name)) return *single;
  return IndexFind(table.index, h, name);
}

SymbolEntry* GetSymbol(const char* name, SymbolTable& table, bool create) {
  if (!create) return FindSymbol(table, name, nullptr, nullptr);
  SymbolEntry** single = SingleOf(table.index, name);
  if (single != nullptr && *single != nullptr) return *single;
  uint32_t h;
  int b = HashName(name, &h);
  SymbolIndex& ix = table.index;
  if ((ix.count + 1) * 2 > ix.slots.size()) IndexGrow(ix);
  size_t slot = FindSlot(ix, h, name);
  if (ix.slots[slot].entry != nullptr) return ix.slots[slot].entry;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
    if ((*p < 0x20 || *p > 0x7e) && *p != '\t' && *p != '\n')
      // Returns only while .ERROR is made; the name is then kept as it is.
      ReportFatal("Name contains non-printable character [0x%02x]", *p);
  }
  // Entries made here are never freed (only pushed macro entries are).
  SymbolEntry* e = new (ArenaAlloc(sizeof(SymbolEntry))) SymbolEntry;
  e->name = ArenaDupStr(name);
  e->hash = h;
  e->next = table.heads[b];
  table.heads[b] = e;
  ix.slots[slot] = {h, e};
  ix.filter.Add(h);
  if (&table == &TargetTable && std::strchr(name, '%') == nullptr) ix.suffixes.Add(name);
  if (single != nullptr) *single = e;
  ++ix.count;
  if (name[0] == '.' && &table == &TargetTable && std::strncmp(name, ".SOURCE", 7) == 0) {
    ++SourceTargetsAdded;
    if (name[7] == '.') ++SuffixSourceTargetsAdded;
  }
  return e;
}

SymbolEntry* PushMacroEntry(SymbolEntry* entry) {
  int b = static_cast<int>(entry->hash % kTableSize);
  SymbolEntry* first = IndexFind(MacroTable.index, entry->hash, entry->name);
  SymbolEntry** link = &MacroTable.heads[b];
  if (first != nullptr) {
    while (*link != first) link = &(*link)->next;
  }
  entry->next = *link;
  *link = entry;
  IndexSet(MacroTable.index, entry);
  return entry;
}

SymbolEntry* PopMacroEntry(SymbolEntry* entry) {
  int b = static_cast<int>(entry->hash % kTableSize);
  SymbolEntry** link = &MacroTable.heads[b];
  while (*link != nullptr && *link != entry) link = &(*link)->next;
  if (*link == nullptr) return nullptr;
  SymbolEntry* after = entry->next;
  *link = after;
  entry->next = nullptr;
  if (IndexFind(MacroTable.index, entry->hash, entry->name) == entry) {
    // Entries of one name stand together in the chain, so the next one of the
    // same name, if any, directly follows the popped one.
    if (after != nullptr && SameName(after, entry->hash, entry->name))
      IndexSet(MacroTable.index, after);
    else
      IndexErase(MacroTable.index, entry);
  }
  return entry;
}

int32_t DecimalValue(const char* s) {
  if (s == nullptr) return 0;
  while (*s == ' ' || *s == '\t') ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  // A number beyond the range stops at its end rather than wrapping:
  // MAXLINELENGTH := 99999999999 must not give a smaller buffer.
  int64_t v = 0;
  while (*s >= '0' && *s <= '9') {
    v = v * 10 + (*s++ - '0');
    if (v > INT32_MAX) v = INT32_MAX;
  }
  return static_cast<int32_t>(negative ? -v : v);
}

namespace {

std::vector<char*> RetiredLineBuffers;
// Old values that a string setting still points at after a refused
// redefinition of its macro.
std::vector<char*> RetiredValues;

void RemoveBackslashNewlines(char* s) {
  char* w = s;
  for (char* r = s; *r;) {
    if (r[0] == '\\' && r[1] == '\n') {
      r += 2;
    } else {
      *w++ = *r++;
    }
  }
  *w = 0;
}

void UpdateIntSetting(SymbolEntry* e) {
  int32_t* setting = static_cast<int32_t*>(e->binding);
  if (setting == nullptr) return;
  int32_t n = DecimalValue(e->value);
  if (setting == &MaxLineLength) {
    n = n >= 510 ? (n > INT32_MAX - 2 ? INT32_MAX : n + 2) : 512;
    if (n == MaxLineLength) return;
    // The old buffer is kept: the statement being read (an $(assign) in a
    // rule line, say) may still hold pointers into it.
    RetiredLineBuffers.push_back(LineBuffer);
    LineBuffer = static_cast<char*>(AllocMem(static_cast<size_t>(n)));
    LineBuffer[0] = 0;
  }
  *setting = n;
  if (setting == &MaxProcess || setting == &MaxProcessLimit) {
    if (*setting < 1) return ReportFatal("Process limit value must be > 1");
    if (MaxProcess > MaxProcessLimit)
      ReportFatal("Specified # of processes exceeds limit of [%d]", MaxProcessLimit);
  }
}

}  // namespace

namespace {

// DefineMacro, for a value that is either the caller's buffer (editable:
// its backslash-newline pairs are removed in place) or a text known to hold
// none (editable null).
SymbolEntry* Define(const char* name, const char* value, char* editable, uint16_t flags) {
  if (EnvImporting) flags |= MACRO_KEEP_BLANKS | MACRO_FINAL;
  SymbolEntry* e = GetSymbol(name, MacroTable, true);
  if (flags & MACRO_PUSH) {
    SymbolEntry* pushed = new SymbolEntry;
    pushed->name = DupStr(e->name);
    pushed->hash = e->hash;
    e = PushMacroEntry(pushed);
    flags &= static_cast<uint16_t>(~MACRO_PUSH);
  }
  if ((e->flags & MACRO_PRECIOUS) && !(flags & MACRO_FORCE)) {
    ReportWarning("Macro `%s' cannot be redefined", name);
    return e;
  }
  if (std::strpbrk(name, "*+:=") != nullptr) flags |= MACRO_NO_EXPORT;
  // The old value goes only once the new one is stored: a string setting
  // that keeps pointing at it (a refused redefinition below) needs it alive.
  char* old_value = e->value;
  e->value = nullptr;
  if ((e->flags & MACRO_REFERENCED) && !((e->flags | flags) & MACRO_QUIET))
    ReportWarning("Macro `%s' redefined after use", name);

  char* new_value = nullptr;
  if (value != nullptr && *value != 0) {
    if (editable != nullptr) RemoveBackslashNewlines(editable);
    const char* start = value;
    const char* end = value + std::strlen(value);
    if (!(flags & MACRO_KEEP_BLANKS)) {
      while (*start == ' ' || *start == '\t') ++start;
      while (end > start && (end[-1] == ' ' || end[-1] == '\t')) --end;
      flags &= static_cast<uint16_t>(~MACRO_KEEP_BLANKS);
    }
    size_t n = static_cast<size_t>(end - start);
    if (n == 0) {
      flags |= MACRO_FINAL;
    } else {
      // An old value at least as long is overwritten rather than freed and
      // made again (the automatic macros are redefined for every target),
      // unless a setting or an expansion in progress may still read it.
      if (old_value != nullptr && !(e->flags & (MACRO_BIND_KINDS | MACRO_EXPANDING)) &&
          std::strlen(old_value) >= n) {
        new_value = old_value;
        old_value = nullptr;
      } else {
        new_value = NewStr(n);
      }
      std::memmove(new_value, start, n);
      new_value[n] = 0;
      if (std::strpbrk(new_value, "${}") == nullptr) flags |= MACRO_FINAL;
    }
  }
  e->value = new_value;
  e->flags = static_cast<uint16_t>((e->flags & (MACRO_QUIET | MACRO_BIND_KINDS)) |
                                   (flags & ~(MACRO_FORCE | MACRO_QUIET)));

  if (e->flags & MACRO_BIND_KINDS) {
    if (!(flags & MACRO_FINAL)) {
      // The setting keeps its old value, so under -k that text must outlive
      // the definition that replaced it.
      if ((e->flags & MACRO_BIND_STRING) && e->binding != nullptr &&
          *static_cast<char**>(e->binding) == old_value)
        RetiredValues.push_back(old_value);
      else
        FreeStr(old_value);
      ReportError("Macro variable '%s' must be assigned with :=", name);
      return e;
    }
    if (e->flags & MACRO_BIND_ATTRIBUTE) {
      if (e->value == nullptr)
        GlobalAttributes &= ~e->mask;
      else
        GlobalAttributes |= e->mask;
    } else if (e->flags & MACRO_BIND_STRING) {
      *static_cast<char**>(e->binding) = e->value;
      ++StringSettingChanges;
    } else if (e->flags & MACRO_BIND_INT) {
      UpdateIntSetting(e);
    }
  }
  FreeStr(old_value);
  return e;
}

}  // namespace

SymbolEntry* DefineMacro(const char* name, char* value, uint16_t flags) {
  return Define(name, value, value, flags);
}

SymbolEntry* DefineMacroText(const char* name, const char* value, uint16_t flags) {
  if (value == nullptr || std::strstr(value, "\\\n") == nullptr)
    return Define(name, value, nullptr, flags);
  char* copy = DupStr(value);
  SymbolEntry* e = DefineMacro(name, copy, flags);
  FreeStr(copy);
  return e;
}

void BindIntMacro(const char* name, const char* value, uint16_t flags, int32_t* setting) {
  SymbolEntry* e = DefineMacroText(name, value, flags | MACRO_FINAL);
  e->flags |= MACRO_BIND_INT | MACRO_QUIET;
  e->binding = setting;
  *setting = DecimalValue(value);
}

void BindStringMacro(const char* name, const char* value, uint16_t flags, char** setting) {
  SymbolEntry* e = DefineMacroText(name, value, flags | MACRO_FINAL);
  e->flags |= MACRO_BIND_STRING | MACRO_QUIET;
  e->binding = setting;
  *setting = e->value;
  ++StringSettingChanges;
}

void BindAttributeMacro(const char* name, const char* value, uint32_t mask) {
  SymbolEntry* e = DefineMacroText(name, value, MACRO_FINAL);
  e->flags |= MACRO_BIND_ATTRIBUTE | MACRO_QUIET;
  e->mask = mask;
  e->binding = &GlobalAttributes;
}

void ResetSymbolTables() {
  for (SymbolTable* t : {&MacroTable, &TargetTable}) {
    for (auto& head : t->heads) head = nullptr;
    t->index = SymbolIndex();
  }
  GlobalAttributes = 0;
}
