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

int SearchSourceList(TargetCell* cell, TargetCell* list_cell, int mode, int refresh) {
  if (list_cell->prereqs == nullptr) return 0;
  const char* name = cell->entry->name;
  bool found = false;
  bool recorded = false;
  for (PrereqLink* l = list_cell->prereqs; l != nullptr && !found; l = l->next) {
    const char* dir = l->cell->entry->name;
    char* expanded = nullptr;
    if (std::strchr(dir, '$') != nullptr) dir = expanded = ExpandText(dir);
    bool plain = std::strcmp(dir, ".NULL") == 0;
    char* path = plain ? nullptr : DupStr(JoinPath(dir, name));
    cell->time = GetFileStamp(plain ? name : path, nullptr, nullptr, static_cast<int16_t>(refresh));
    found = cell->time != 0;
    // A file found nowhere is to be made where the first directory tried
    // says; ".NULL" there records the plain name (a null path).
    if (mode != 0 && (found || (FoundPath == nullptr && !recorded))) {
      RecordPath(path);
      path = nullptr;
      recorded = true;
    }
    FreeStr(path);
    FreeStr(expanded);
  }
  return found ? 1 : 0;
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
  // ".SOURCE" and the suffix, in a local buffer for the usual short suffix.
  const char* suffix = SuffixOf(name);
  size_t suffix_len = std::strlen(suffix);
  char local[64];
  char* list_name = suffix_len + 8 <= sizeof local ? local : NewStr(suffix_len + 7);
  std::memcpy(list_name, ".SOURCE", 7);
  std::memcpy(list_name + 7, suffix, suffix_len + 1);
  TargetCell* suffix_list = FindTargetCell(list_name);
  if (list_name != local) FreeStr(list_name);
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
  RecordPath(nullptr);
}
