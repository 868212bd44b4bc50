#include "make/state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/config.h"
#include "core/diag.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/symbols.h"
#include "core/targets.h"
#include "expand/expand.h"
#include "make/recipe.h"
#include "reader/input.h"
#include "sys/os.h"
#include "sys/pathkind.h"

namespace {

char* StateName = nullptr;  // the state file's name; null or empty: none in use
std::deque<StateRecord> Records;
StateRecord* Head = nullptr;
StateRecord* Tail = nullptr;
std::unordered_map<std::string_view, StateRecord*> ByName;  // first record of each name
std::vector<StateRecord*> Pending;  // records whose new checksum waits for a make
bool Dirty = false;
bool Writing = false;
bool Refused = false;  // the name is taken by something that is no state file

// The longest line kept from the file. Target names are bounded by the
// makefile line length (at most 32 KB) and what expansion makes of a line,
// so a line of a megabyte is damage.
constexpr size_t kMaxStateLine = size_t{1} << 20;
constexpr int kMinWidth = 20;
// The new file is named after the state file; a name component is at most
// 255 bytes here, so a long last component is cut to leave room for the
// ".<pid>.<n>.new" tail.
constexpr size_t kMaxFreshStem = 200;

bool InUse() { return StateName != nullptr && StateName[0] != 0; }

// A state file begins with its width line: decimal digits of a value of at
// least 20, then the end of the line (or of a file cut short there).
// Anything else under that name (a makefile named by a slip of -K, a link
// to some other file) is someone else's.
bool IsWidthLine(const char* text, size_t len) {
  size_t digits = 0;
  uint64_t value = 0;
  while (digits < len && text[digits] >= '0' && text[digits] <= '9') {
    value = value * 10 + static_cast<uint64_t>(text[digits++] - '0');
    if (value > UINT32_MAX) value = UINT32_MAX;  // a damaged width, but a width
  }
  if (digits == 0 || value < kMinWidth) return false;
  if (digits == len) return true;
  if (text[digits] == '\r' && digits + 1 < len) ++digits;
  return text[digits] == '\n';
}

// The named file is left alone from here on, and the user is told once
// (not under -n, which uses no state file at all).
void Refuse() {
  if (Refused) return;
  Refused = true;
  if (!TraceOnly)
    ReportWarning("File `%s' is not a state file: it is neither read nor written", StateName);
}

// Whether the file under the state file's name may be read and replaced:
// none at all, or a regular file that begins with a width line. A named
// pipe, a device or a directory is never opened, so nothing waits on it.
bool MayUseName(const char* name) {
  switch (KindOfPath(name)) {
    case PathKind::kAbsent:
      return true;
    case PathKind::kRegular: {
      char start[64];
      long n = ReadFileStart(name, start, sizeof start);
      return n > 0 && IsWidthLine(start, static_cast<size_t>(n));
    }
    default:
      return false;
  }
}

// Lines of a file, read in blocks: any length, any byte, bounded memory.
class LineReader {
 public:
  explicit LineReader(FILE* f) : file_(f) {}

  // The next line without its newline, at most kMaxStateLine bytes of it;
  // too_long tells that more were dropped. False at the end of the file.
  bool Next(std::string* line, bool* too_long) {
    line->clear();
    *too_long = false;
    bool any = false;
    for (;;) {
      if (pos_ == len_) {
        len_ = std::fread(buf_, 1, sizeof buf_, file_);
        pos_ = 0;
        if (len_ == 0) return any;
      }
      any = true;
      const char* start = buf_ + pos_;
      const char* nl = static_cast<const char*>(std::memchr(start, '\n', len_ - pos_));
      size_t n = nl != nullptr ? static_cast<size_t>(nl - start) : len_ - pos_;
      size_t room = kMaxStateLine - line->size();
      if (n > room) *too_long = true;
      line->append(start, n < room ? n : room);
      pos_ += n;
      if (nl != nullptr) {
        ++pos_;
        return true;
      }
    }
  }

 private:
  FILE* file_;
  char buf_[1 << 16];
  size_t pos_ = 0, len_ = 0;
};

// Blanks, an optional sign, digits; anything else ends the number, and
// digits beyond 32 bits wrap around.
uint32_t NumberOf(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  uint32_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
    v = v * 10u + static_cast<uint32_t>(s[i] - '0');
  return negative ? 0u - v : v;
}

StateRecord* AddRecord(const char* name, uint32_t name_hash, int16_t rule_number, uint32_t dir_hash,
                       uint32_t checksum) {
  StateRecord& r = Records.emplace_back();
  r.name = name;
  r.name_hash = name_hash;
  r.rule_number = rule_number;
  r.dir_hash = dir_hash;
  r.checksum = checksum;
  if (Tail != nullptr)
    Tail->next = &r;
  else
    Head = &r;
  Tail = &r;
  auto [it, fresh] = ByName.try_emplace(std::string_view(r.name), &r);
  if (!fresh) {
    StateRecord* last = it->second;
    while (last->next_same != nullptr) last = last->next_same;
    last->next_same = &r;
  }
  return &r;
}

// Only a regular file is opened: opening a named pipe waits for a writer
// that may never come, and "-" would read the standard input. A name that
// does not exist is still tried through Openfile, so that -vf shows it.
FILE* OpenIfRegular(const char* name) {
  if (name == nullptr) return nullptr;
  bool missing = std::strcmp(name, "-") != 0 && StatPath(name, nullptr, nullptr) != 0;
  return missing || IsRegularFile(name) ? Openfile(name, false, false) : nullptr;
}

// The state file is found as the start-up file is, by its macro.
FILE* OpenStateFile(char** name_out) {
  return OpenFileNamedBy(".KEEP_STATE", name_out, OpenIfRegular);
}

// A new checksum takes effect once its target has been made (or touched):
// a run that stops before that, only asks (-q) or fails the recipe (-k) must
// not record a recipe that never worked, or the next run would take the
// target as up to date.
void CommitMade() {
  size_t kept = 0;
  for (StateRecord* r : Pending) {
    if (r->pending_cell == nullptr) continue;
    if ((r->pending_cell->attrs & (ATTR_UPDATED | ATTR_FAILED)) == ATTR_UPDATED) {
      r->checksum = r->pending;
      r->pending_cell = nullptr;
      Dirty = true;
    } else {
      Pending[kept++] = r;
    }
  }
  Pending.resize(kept);
}

bool WriteRecords(FILE* f) {
  size_t width = kMinWidth;
  for (const StateRecord* r = Head; r != nullptr; r = r->next)
    width = std::max(width, std::strlen(r->name) + 2);
  if (std::fprintf(f, "%zu\n", width) < 0) return false;
  for (const StateRecord* r = Head; r != nullptr; r = r->next) {
    SymbolEntry* e = GetSymbol(r->name, TargetTable, false);
    if (e == nullptr || e->cell == nullptr) continue;  // not a target of this run
    if (std::fprintf(f, "%s\n%d\n%lu\n%lu\n", r->name, r->rule_number,
                     static_cast<unsigned long>(r->dir_hash),
                     static_cast<unsigned long>(r->checksum)) < 0)
      return false;
  }
  return true;
}

// Writes through the name itself: a symbolic link to a file not made yet.
void WriteInPlace() {
  FILE* f = Openfile(StateName, true, true);
  if (f == nullptr) {
    ReportFatal("Cannot open STATE file %s", StateName);
    return;
  }
  bool ok = WriteRecords(f) && std::fflush(f) == 0 && !std::ferror(f);
  PopInputFile();
  if (!ok) ReportFatal("Cannot write STATE file %s", StateName);
}

// Writes a new file beside the old one and renames it over the old, so an
// interrupted run or a full disk leaves the old file as it was.
void WriteReplacing(const char* path) {
  FILE* f = nullptr;
  char* fresh = nullptr;
  bool exists = true;
  long pid = ProcessId();
  std::string stem = path;
  size_t slash = stem.rfind('/');
  size_t base = slash == std::string::npos ? 0 : slash + 1;
  if (stem.size() - base > kMaxFreshStem) stem.resize(base + kMaxFreshStem);
  for (int n = 0; f == nullptr && exists && n < 100; ++n) {
    FreeStr(fresh);
    fresh = n == 0 ? FormatStr("%s.%ld.new", stem.c_str(), pid)
                   : FormatStr("%s.%ld.%d.new", stem.c_str(), pid, n);
    f = CreateFileExclusive(fresh, &exists);
  }
  if (Verbosity & VERBOSE_FILES)
    Trace(stdout, "Openning [%s] for write%s\n", StateName, f ? " (success)" : " (fail)");
  if (f == nullptr) {
    FreeStr(fresh);
    ReportFatal("Cannot open file %s for write", StateName);
    // Reached only while .ERROR is being made.
    ReportFatal("Cannot open STATE file %s", StateName);
    return;
  }
  bool ok = WriteRecords(f);
  if (CloseFileSynced(f) != 0) ok = false;
  if (Verbosity & VERBOSE_FILES) Trace(stdout, "Closing [%s]\n", StateName);
  if (ok && RenamePath(fresh, path) != 0) ok = false;
  if (!ok) (void)RemovePath(fresh);
  FreeStr(fresh);
  if (!ok) ReportFatal("Cannot write STATE file %s", StateName);
}

}  // namespace

void ReadStateFile() {
  FreeStr(StateName);
  StateName = nullptr;
  FILE* f = OpenStateFile(&StateName);
  if (!InUse()) {
    if (f != nullptr) PopInputFile();
    return;
  }
  if (!MayUseName(StateName)) {
    if (f != nullptr) PopInputFile();
    Refuse();
    return;
  }
  if (f == nullptr) return;

  // The width line says how long the longest name is; names are read whole
  // whatever it says, so a damaged width cannot cut the records apart. A
  // line longer than any name ends the reading.
  std::string line, rule, dir, sum;
  bool too_long = false, rule_long, dir_long, sum_long;
  LineReader in(f);
  if (in.Next(&line, &too_long) && !too_long) {
    while (in.Next(&line, &too_long) && !too_long) {
      // A record without all four lines is lost, and so is the rest.
      if (!in.Next(&rule, &rule_long) || !in.Next(&dir, &dir_long) || !in.Next(&sum, &sum_long) ||
          rule_long || dir_long || sum_long)
        break;
      char* name = DupStr(line.c_str());
      uint32_t hash;
      HashName(name, &hash);
      StateRecord* r =
          AddRecord(name, hash, static_cast<int16_t>(static_cast<uint16_t>(NumberOf(rule))),
                    NumberOf(dir), NumberOf(sum));
      r->owns_name = true;
    }
  }
  PopInputFile();
}

int StateChanged(TargetCell* target, RecipeLine** slots, int slot_count) {
  if (!InUse() || TraceOnly || target == nullptr || target->entry == nullptr) return 0;
  const char* name = target->entry->name;
  if (std::strcmp(name, ".REMOVE") == 0) return 0;
  if (target->attrs & (ATTR_PHONY | ATTR_NOSTATE)) return 0;

  uint32_t name_hash, dir_hash;
  HashName(name, &name_hash);
  HashName(Pwd != nullptr ? Pwd : "", &dir_hash);
  uint32_t sum =
      name_hash + static_cast<uint32_t>(static_cast<int32_t>(target->rule_number)) + dir_hash;

  // $? and $^ name the prerequisites that are newer this time, which differ
  // from run to run while the recipe stays the same: an archive updated with
  // $? would otherwise count as changed at the next run, when nothing is
  // newer, and be made again with no members. The sum takes them as every
  // prerequisite ($& and $<), so that only a changed list counts.
  SymbolEntry* newer = GetSymbol("?", MacroTable, false);
  SymbolEntry* newer_inferred = GetSymbol("^", MacroTable, false);
  SymbolEntry* all = GetSymbol("&", MacroTable, false);
  SymbolEntry* inferred = GetSymbol("<", MacroTable, false);
  char* saved_newer = newer != nullptr ? newer->value : nullptr;
  char* saved_newer_inferred = newer_inferred != nullptr ? newer_inferred->value : nullptr;
  if (newer != nullptr) newer->value = all != nullptr ? all->value : nullptr;
  if (newer_inferred != nullptr)
    newer_inferred->value = inferred != nullptr ? inferred->value : nullptr;

  bool saved_trial = TrialExpansion, saved_summing = SummingRecipe;
  TrialExpansion = SummingRecipe = true;
  for (int i = 0; i < slot_count; ++i) {
    for (RecipeLine* l = slots[i]; l != nullptr; l = l->next) {
      TargetCell* saved_target = CurrentTarget;
      uint32_t saved_attributes = GlobalAttributes;
      CurrentTarget = target;
      GlobalAttributes |= ATTR_SILENT;
      char* text = ExpandText(l->text);
      CurrentTarget = saved_target;
      GlobalAttributes = saved_attributes;
      uint32_t h;
      HashName(text, &h);
      sum += h;
      FreeStr(text);
    }
  }
  TrialExpansion = saved_trial;
  SummingRecipe = saved_summing;
  if (newer != nullptr) newer->value = saved_newer;
  if (newer_inferred != nullptr) newer_inferred->value = saved_newer_inferred;

  StateRecord* r = nullptr;
  if (auto it = ByName.find(name); it != ByName.end()) {
    for (r = it->second; r != nullptr; r = r->next_same)
      if (r->name_hash == name_hash && r->dir_hash == dir_hash &&
          r->rule_number == target->rule_number)
        break;
  }
  if (r == nullptr) {
    AddRecord(name, name_hash, target->rule_number, dir_hash, sum);
    Dirty = true;
    return 0;
  }
  // A target made earlier in this run already stands for its new recipe.
  if (r->pending_cell != nullptr &&
      (r->pending_cell->attrs & (ATTR_UPDATED | ATTR_FAILED)) == ATTR_UPDATED) {
    r->checksum = r->pending;
    r->pending_cell = nullptr;
    Dirty = true;
  }
  if (r->checksum == sum) {
    r->pending_cell = nullptr;
    return 0;
  }
  if (r->pending_cell == nullptr) Pending.push_back(r);
  r->pending_cell = target;
  r->pending = sum;
  return 1;
}

void WriteStateFile() {
  if (!InUse() || TraceOnly || Writing) return;
  CommitMade();
  if (!Dirty) return;
  // A file put under the name during the run is looked at too.
  if (Refused || !MayUseName(StateName)) {
    Refuse();
    return;
  }
  Writing = true;
  if (!IsSymbolicLink(StateName)) {
    WriteReplacing(StateName);
  } else if (char* file = ResolveLinks(StateName); file != nullptr) {
    // The file that the link names is replaced, and the link kept.
    WriteReplacing(file);
    FreeStr(file);
  } else {
    WriteInPlace();  // a link to a file yet to be made
  }
  Dirty = false;
  Writing = false;
}

const char* StateFileName() { return StateName; }

const StateRecord* FirstStateRecord() { return Head; }

void ResetStateFile() {
  for (StateRecord& r : Records)
    if (r.owns_name) FreeStr(const_cast<char*>(r.name));
  FreeStr(StateName);
  StateName = nullptr;
  Records.clear();
  Head = Tail = nullptr;
  ByName.clear();
  Pending.clear();
  Dirty = false;
  Writing = false;
  Refused = false;
}
