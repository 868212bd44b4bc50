#include "infer/search.h"

#include "core/strings.h"
#include "core/targets.h"
#include "sys/filetime.h"

// For now only the target's own file is looked at: no .SOURCE directories.
void LocateTarget(TargetCell* cell, int mode, int refresh) {
  const char* name = cell->entry->name;
  char* symbol = nullptr;
  cell->time = GetFileStamp(name, nullptr, (cell->attrs & ATTR_SYMBOL) ? &symbol : nullptr,
                            static_cast<int16_t>(refresh));
  if (cell->time == 0 && (cell->attrs & ATTR_LIBRARY_MEMBER) && cell->library != nullptr)
    cell->time = GetFileStamp(name, cell->library, nullptr, static_cast<int16_t>(refresh));
  if (mode == 1 || (mode == -1 && cell->time != 0)) {
    bool library_is_name = cell->library != nullptr && cell->library == cell->file_name;
    if (cell->attrs & ATTR_OWNS_FILE_NAME) FreeStr(cell->file_name);
    cell->file_name = cell->entry->name;
    cell->attrs &= ~ATTR_OWNS_FILE_NAME;
    if (library_is_name) cell->library = cell->file_name;
  }
  if (cell->time != 0) {
    cell->state |= STATE_TIME_KNOWN;
    if ((cell->attrs & ATTR_WHAT_IF) && !(cell->state & STATE_MADE)) cell->time = GetTimeNow();
  }
}
