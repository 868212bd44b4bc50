#include "core/symbols.h"

#include <cstdlib>
#include <cstring>

#include "core/strings.h"
#include "driver/config.h"
#include "driver/diag.h"
#include "driver/options.h"

SymbolTable MacroTable;
SymbolTable TargetTable;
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

// The home slot of a hash in a table of mask + 1 slots: the multiplication
// spreads HashName's values, which differ little for similar names.
size_t HomeSlot(uint32_t hash, size_t mask) {
  return static_cast<size_t>((static_cast<uint64_t>(hash) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

}  // namespace

SymbolEntry* NameIndex::Find(const char* name, uint32_t hash) const {
  if (slots.empty()) return nullptr;
  size_t mask = slots.size() - 1;
  for (size_t i = HomeSlot(hash, mask);; i = (i + 1) & mask) {
    const Slot& slot = slots[i];
    if (slot.name == nullptr) return nullptr;
    if (slot.hash == hash && std::strcmp(slot.name, name) == 0) return slot.entry;
  }
}

void NameIndex::Set(SymbolEntry* entry) {
  if ((count + 1) * 2 > slots.size()) {
    std::vector<Slot> old(slots.empty() ? 256 : slots.size() * 2);
    old.swap(slots);
    size_t mask = slots.size() - 1;
    for (const Slot& slot : old) {
      if (slot.name == nullptr) continue;
      size_t i = HomeSlot(slot.hash, mask);
      while (slots[i].name != nullptr) i = (i + 1) & mask;
      slots[i] = slot;
    }
  }
  size_t mask = slots.size() - 1;
  size_t i = HomeSlot(entry->hash, mask);
  for (; slots[i].name != nullptr; i = (i + 1) & mask) {
    if (slots[i].hash == entry->hash && std::strcmp(slots[i].name, entry->name) == 0) break;
  }
  if (slots[i].name == nullptr) ++count;
  slots[i] = Slot{entry->name, entry, entry->hash};
}

void NameIndex::Erase(const char* name, uint32_t hash) {
  if (slots.empty()) return;
  size_t mask = slots.size() - 1;
  size_t hole = HomeSlot(hash, mask);
  for (;; hole = (hole + 1) & mask) {
    if (slots[hole].name == nullptr) return;
    if (slots[hole].hash == hash && std::strcmp(slots[hole].name, name) == 0) break;
  }
  // Backward shift: later slots of the run that may live in the hole move
  // into it, so that no probe stops early at the freed slot.
  for (size_t j = (hole + 1) & mask; slots[j].name != nullptr; j = (j + 1) & mask) {
    size_t home = HomeSlot(slots[j].hash, mask);
    bool movable = hole <= j ? (home <= hole || home > j) : (home <= hole && home > j);
    if (movable) {
      slots[hole] = slots[j];
      hole = j;
    }
  }
  slots[hole] = Slot{};
  --count;
}

void NameIndex::Clear() {
  slots.clear();
  count = 0;
}

SymbolEntry* FindSymbol(SymbolTable& table, const char* name, int* bucket, uint32_t* hash) {
  uint32_t h;
  int b = HashName(name, &h);
  if (bucket != nullptr) *bucket = b;
  if (hash != nullptr) *hash = h;
  return table.index.Find(name, h);
}

SymbolEntry* GetSymbol(const char* name, SymbolTable& table, bool create) {
  int b;
  uint32_t h;
  SymbolEntry* e = FindSymbol(table, name, &b, &h);
  if (e != nullptr || !create) return e;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
    if ((*p < 0x20 || *p > 0x7e) && *p != '\t' && *p != '\n')
      ReportFatal("Name contains non-printable character [0x%02x]", *p);
  }
  e = new SymbolEntry;
  e->name = DupStr(name);
  e->hash = h;
  e->next = table.heads[b];
  table.heads[b] = e;
  table.index.Set(e);
  return e;
}

SymbolEntry* PushMacroEntry(SymbolEntry* entry) {
  int b = static_cast<int>(entry->hash % kTableSize);
  SymbolEntry* first = MacroTable.index.Find(entry->name, entry->hash);
  SymbolEntry** link = &MacroTable.heads[b];
  if (first != nullptr) {
    while (*link != first) link = &(*link)->next;
  }
  entry->next = *link;
  *link = entry;
  MacroTable.index.Set(entry);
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
  if (MacroTable.index.Find(entry->name, entry->hash) == entry) {
    // Entries of one name stand together in the chain, so the next one of the
    // same name, if any, directly follows the popped one.
    if (after != nullptr && after->hash == entry->hash && std::strcmp(after->name, entry->name) == 0)
      MacroTable.index.Set(after);
    else
      MacroTable.index.Erase(entry->name, entry->hash);
  }
  return entry;
}

int16_t DecimalValue(const char* s) {
  if (s == nullptr) return 0;
  while (*s == ' ' || *s == '\t') ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  uint16_t v = 0;
  while (*s >= '0' && *s <= '9') v = static_cast<uint16_t>(v * 10u + static_cast<unsigned>(*s++ - '0'));
  if (negative) v = static_cast<uint16_t>(0u - v);
  return static_cast<int16_t>(v);
}

namespace {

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
  int16_t* setting = static_cast<int16_t*>(e->binding);
  if (setting == nullptr) return;
  int n = DecimalValue(e->value);
  if (setting == &MaxLineLength) {
    n = n >= 510 ? n + 2 : 512;
    if (n > 32767) n = 32767;
    if (n == MaxLineLength) return;
    FreeStr(LineBuffer);
    LineBuffer = static_cast<char*>(AllocMem(static_cast<size_t>(n)));
    LineBuffer[0] = 0;
  }
  *setting = static_cast<int16_t>(n);
  if (setting == &MaxProcess || setting == &MaxProcessLimit) {
    if (*setting < 1) ReportFatal("Process limit value must be > 1");
    if (MaxProcess > MaxProcessLimit)
      ReportFatal("Specified # of processes exceeds limit of [%d]", MaxProcessLimit);
  }
}

}  // namespace

SymbolEntry* DefineMacro(const char* name, char* value, uint16_t flags) {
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
  FreeStr(e->value);
  e->value = nullptr;
  if ((e->flags & MACRO_REFERENCED) && !((e->flags | flags) & MACRO_QUIET))
    ReportWarning("Macro `%s' redefined after use", name);

  char* new_value = nullptr;
  if (value != nullptr && *value != 0) {
    RemoveBackslashNewlines(value);
    if (flags & MACRO_KEEP_BLANKS) {
      new_value = DupStr(value);
    } else {
      const char* start = value;
      while (*start == ' ' || *start == '\t') ++start;
      const char* end = start + std::strlen(start);
      while (end > start && (end[-1] == ' ' || end[-1] == '\t')) --end;
      new_value = SubStr(const_cast<char*>(start), const_cast<char*>(end));
      flags &= static_cast<uint16_t>(~MACRO_KEEP_BLANKS);
    }
    if (*new_value == 0) {
      FreeStr(new_value);
      new_value = nullptr;
      flags |= MACRO_FINAL;
    } else if (std::strpbrk(new_value, "${}") == nullptr) {
      flags |= MACRO_FINAL;
    }
  }
  e->value = new_value;
  e->flags = static_cast<uint16_t>((e->flags & (MACRO_QUIET | MACRO_BIND_KINDS)) |
                                   (flags & ~(MACRO_FORCE | MACRO_QUIET)));

  if (e->flags & MACRO_BIND_KINDS) {
    if (!(flags & MACRO_FINAL)) {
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
    } else if (e->flags & MACRO_BIND_INT) {
      UpdateIntSetting(e);
    }
  }
  return e;
}

SymbolEntry* DefineMacroText(const char* name, const char* value, uint16_t flags) {
  char* copy = DupStr(value);
  SymbolEntry* e = DefineMacro(name, copy, flags);
  FreeStr(copy);
  return e;
}

void BindIntMacro(const char* name, const char* value, uint16_t flags, int16_t* setting) {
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
    t->index.Clear();
  }
  GlobalAttributes = 0;
}
