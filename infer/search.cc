#include "infer/search.h"

#include <cstdio>
#include <cstring>

#include "core/config.h"
#include "core/diag.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/symbols.h"
#include "core/targets.h"
#include "expand/expand.h"
#include "infer/paths.h"
#include "sys/filetime.h"

char* FoundPath = nullptr;

namespace {

// The .SOURCE cell, remembered from the first search that finds it.
TargetCell* SourceCell = nullptr;
// The cell of ".NULL", once a search path has named it.
const TargetCell* NullCell = nullptr;

TargetCell* FindTargetCell(const char* name) {
  SymbolEntry* e = FindSymbol(TargetTable, name, nullptr, nullptr);
  return e != nullptr ? e->cell : nullptr;
}

void RecordPath(char* path) {
  FreeStr(FoundPath);
  FoundPath = path;
}

}  // namespace

const char* SuffixOf(const char* name) {
  const char* dot = name != nullptr ? std::strrchr(name, '.') : nullptr;
  return dot != nullptr ? dot : ".NULL";
}

namespace {

// Tries each directory of list_cell's prerequisites in order for name;
// true when the file was found. *time is the time of the last try.
bool SearchDirs(const char* name, TargetCell* list_cell, int mode, int refresh, TimeStamp* time) {
  bool found = false;
  bool recorded = false;
  for (PrereqLink* l = list_cell->prereqs; l != nullptr && !found; l = l->next) {
    const char* dir = l->cell->entry->name;
    char* expanded = nullptr;
    // ".NULL", the usual whole search path, is known by its cell.
    bool plain = l->cell == NullCell;
    if (!plain) {
      if (std::strchr(dir, '$') != nullptr) dir = expanded = ExpandText(dir);
      plain = std::strcmp(dir, ".NULL") == 0;
      if (plain && expanded == nullptr) NullCell = l->cell;
    }
    char* path = plain ? nullptr : DupStr(JoinPath(dir, name));
    *time = GetFileStamp(plain ? name : path, nullptr, nullptr, static_cast<int16_t>(refresh));
    found = *time != 0;
    // A file found nowhere is to be made where the first directory tried
    // says; ".NULL" there records the plain name (a null path).
    if (mode != 0 && (found || (FoundPath == nullptr && !recorded))) {
      RecordPath(path);
      path = nullptr;
      recorded = true;
    }
    if (path != nullptr) FreeStr(path);
    if (expanded != nullptr) FreeStr(expanded);
  }
  return found;
}

// The .SOURCE<suffix> cells asked for most recently, by suffix: nearly every
// question about a file asks for one. A suffix without such a target is
// asked for again only once a target named .SOURCE... has been added.
struct SuffixList {
  char suffix[24];
  uint8_t length = 0;  // 0 for a slot not used yet
  SymbolEntry* entry = nullptr;
  uint32_t added = 0;  // SourceTargetsAdded when entry was found missing
};
SuffixList SuffixLists[64];

// The .SOURCE<suffix> cell for name's suffix, or null.
TargetCell* SuffixListCell(const char* name) {
  if (SuffixSourceTargetsAdded == 0) return nullptr;  // no .SOURCE.x target at all
  const char* suffix = SuffixOf(name);
  size_t len = std::strlen(suffix);
  SuffixList* slot = nullptr;
  if (len < sizeof SuffixLists[0].suffix) {
    unsigned char last = static_cast<unsigned char>(suffix[len - 1]);
    unsigned char second = len > 1 ? static_cast<unsigned char>(suffix[1]) : 0;
    slot = &SuffixLists[(last * 31u + second * 7u + len) & 63u];
    if (slot->length == len && std::memcmp(slot->suffix, suffix, len) == 0) {
      if (slot->entry != nullptr) return slot->entry->cell;
      if (slot->added == SourceTargetsAdded) return nullptr;
    }
  }
  // ".SOURCE" and the suffix, in a local buffer for the usual short suffix.
  char local[64];
  char* list_name = len + 8 <= sizeof local ? local : NewStr(len + 7);
  std::memcpy(list_name, ".SOURCE", 7);
  std::memcpy(list_name + 7, suffix, len + 1);
  SymbolEntry* e = FindSymbol(TargetTable, list_name, nullptr, nullptr);
  if (list_name != local) FreeStr(list_name);
  if (slot != nullptr) {
    std::memcpy(slot->suffix, suffix, len);
    slot->length = static_cast<uint8_t>(len);
    slot->entry = e;
    slot->added = SourceTargetsAdded;
  }
  return e != nullptr ? e->cell : nullptr;
}

}  // namespace

int SearchSourceList(TargetCell* cell, TargetCell* list_cell, int mode, int refresh) {
  if (list_cell->prereqs == nullptr) return 0;
  return SearchDirs(cell->entry->name, list_cell, mode, refresh, &cell->time) ? 1 : 0;
}

TimeStamp SearchName(const char* name) {
  RecordPath(nullptr);
  TimeStamp time = 0;
  TargetCell* suffix_list = SuffixListCell(name);
  if (suffix_list != nullptr && suffix_list->prereqs != nullptr &&
      SearchDirs(name, suffix_list, 0, 0, &time))
    return time;
  if (SourceCell == nullptr) SourceCell = FindTargetCell(".SOURCE");
  if (SourceCell != nullptr && SourceCell->prereqs != nullptr &&
      SearchDirs(name, SourceCell, 0, 0, &time))
    return time;
  return 0;
}

void LocateTarget(TargetCell* cell, int mode, int refresh) {
  const char* name = cell->entry->name;
  int16_t fresh = static_cast<int16_t>(refresh);

  if (cell->attrs & ATTR_SYMBOL) {
    // The time of the member that defines the symbol, through the archive's
    // symbol table; 0 when no member does (or when the archive has no table,
    // a fatal error, should the run go on while .ERROR is being made).
    char* member = nullptr;
    cell->time = GetFileStamp(name, cell->library, &member, fresh);
    FreeStr(member);
    if (cell->time != 0) cell->state |= STATE_TIME_KNOWN;
    return;
  }

  RecordPath(nullptr);
  bool found = false;
  TargetCell* suffix_list = SuffixListCell(name);
  if (suffix_list != nullptr) found = SearchSourceList(cell, suffix_list, mode, refresh) != 0;
  if (!found) {
    if (SourceCell == nullptr) SourceCell = FindTargetCell(".SOURCE");
    if (SourceCell != nullptr) found = SearchSourceList(cell, SourceCell, mode, refresh) != 0;
  }

  if (!found && (cell->attrs & ATTR_LIBRARY_MEMBER)) {
    cell->time = GetFileStamp(name, cell->library, nullptr, fresh);
    if (cell->time == 0 && Tmd != nullptr && *Tmd != 0 && cell->library != nullptr) {
      char* joined = DupStr(JoinPath(Tmd, cell->library));
      TimeStamp t = GetFileStamp(name, joined, nullptr, fresh);
      if (t != 0) {
        cell->time = t;
        cell->library = joined;
        joined = nullptr;
      }
      FreeStr(joined);
    }
    if (Verbosity & VERBOSE_MAKE)
      Trace(stdout, "Checking library '%s' for member [%s], time %ld\n",
            cell->library ? cell->library : "", name, StampSeconds(cell->time));
  }

  if (mode == 1 || (mode == -1 && cell->time != 0)) {
    bool library_is_file = cell->file_name == cell->library;
    if (cell->attrs & ATTR_OWNS_FILE_NAME) FreeStr(cell->file_name);
    if (FoundPath != nullptr) {
      cell->file_name = FoundPath;
      FoundPath = nullptr;
      cell->attrs |= ATTR_OWNS_FILE_NAME;
    } else {
      cell->file_name = cell->entry->name;
      cell->attrs &= ~ATTR_OWNS_FILE_NAME;
    }
    if (library_is_file) cell->library = cell->file_name;
  } else {
    RecordPath(nullptr);
  }

  if (cell->time != 0) {
    cell->state |= STATE_TIME_KNOWN;
    if ((cell->attrs & ATTR_WHAT_IF) && !(cell->state & STATE_MADE)) cell->time = GetTimeNow();
  }
}

void ResetSearch() {
  SourceCell = nullptr;
  NullCell = nullptr;
  for (SuffixList& l : SuffixLists) l = SuffixList();
  RecordPath(nullptr);
}
