#include "make/depfile.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <unordered_set>

#include "core/strings.h"
#include "core/symbols.h"
#include "core/targets.h"
#include "expand/expand.h"
#include "infer/search.h"
#include "sys/filetime.h"

namespace {

std::unordered_set<const TargetCell*> Read;

// The words of one logical line: blanks separate, "\ " and "\#" are the
// characters themselves, "$$" is "$"; a ':' that ends a word (or stands
// alone) is returned as its own word.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::string w;
  bool in_word = false;
  auto end_word = [&] {
    if (in_word) words.push_back(w);
    w.clear();
    in_word = false;
  };
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == ' ' || c == '\t') {
      end_word();
    } else if (c == '\\' && i + 1 < line.size() && (line[i + 1] == ' ' || line[i + 1] == '#')) {
      w += line[++i];
      in_word = true;
    } else if (c == '$' && i + 1 < line.size() && line[i + 1] == '$') {
      w += '$';
      ++i;
      in_word = true;
    } else if (c == ':' && (i + 1 == line.size() || line[i + 1] == ' ' || line[i + 1] == '\t')) {
      end_word();
      words.emplace_back(":");
    } else {
      w += c;
      in_word = true;
    }
  }
  end_word();
  return words;
}

}  // namespace

std::vector<std::string> DependencyNames(const std::string& text, const char* target,
                                         const char* other_name) {
  std::vector<std::string> names;
  std::string line;
  std::istringstream in(text);
  for (std::string physical; std::getline(in, physical);) {
    if (!physical.empty() && physical.back() == '\r') physical.pop_back();
    // A backslash at the end continues the line.
    if (!physical.empty() && physical.back() == '\\') {
      physical.back() = ' ';
      line += physical;
      continue;
    }
    line += physical;
    std::vector<std::string> words = Words(line);
    line.clear();
    if (words.empty() || words[0][0] == '#') continue;
    size_t colon = 0;
    while (colon < words.size() && words[colon] != ":") ++colon;
    if (colon == words.size()) continue;
    bool ours = false;
    for (size_t i = 0; i < colon; ++i)
      ours = ours || words[i] == target || (other_name != nullptr && words[i] == other_name);
    if (!ours) continue;
    for (size_t i = colon + 1; i < words.size(); ++i) names.push_back(words[i]);
  }
  return names;
}

namespace {

// Suffixes whose .DEPFILE macro does not exist, remembered while no macro
// name is added: entries are never taken out of the table (a pushed value
// sits on an entry of its name), so until its count grows an absent name
// stays absent. Most targets of a large makefile share a few suffixes.
struct AbsentSuffixes {
  char names[4][16] = {};
  int used = 0;
  size_t count = 0;
  const void* slots = nullptr;

  bool Holds(const char* suffix, size_t len) {
    if (MacroTable.index.count != count || MacroTable.index.slots.data() != slots) {
      used = 0;
      count = MacroTable.index.count;
      slots = MacroTable.index.slots.data();
      return false;
    }
    for (int i = 0; i < used; ++i)
      if (std::memcmp(names[i], suffix, len + 1) == 0) return true;
    return false;
  }
  void Add(const char* suffix, size_t len) {
    if (len < sizeof names[0] && used < 4) std::memcpy(names[used++], suffix, len + 1);
  }
} Absent;

}  // namespace

void ReadDependencyFile(TargetCell* target) {
  const char* suffix = SuffixOf(target->entry->name);
  char local[64];
  size_t suffix_len = std::strlen(suffix);
  if (suffix_len + 9 > sizeof local) return;
  if (suffix_len < sizeof Absent.names[0] && Absent.Holds(suffix, suffix_len)) return;
  std::memcpy(local, ".DEPFILE", 8);
  std::memcpy(local + 8, suffix, suffix_len + 1);
  SymbolEntry* e = GetSymbol(local, MacroTable, false);
  if (e == nullptr) Absent.Add(suffix, suffix_len);
  if (e == nullptr || e->value == nullptr || e->value[0] == 0) return;
  // The file is the target's with its suffix replaced by the value (foo.o
  // and .d give foo.d), which is expanded only when it refers to macros.
  char* expanded = std::strchr(e->value, '$') != nullptr ? ExpandText(e->value) : nullptr;
  const char* dep_suffix = expanded != nullptr ? expanded : e->value;
  std::string file;
  if (dep_suffix[0] != 0) {
    file = target->file_name;
    size_t slash = file.rfind('/');
    size_t dot = file.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) file.resize(dot);
    file += dep_suffix;
  }
  FreeStr(expanded);
  // Most targets have no such file (yet): asking for its time is answered
  // by the directory cache, without opening anything.
  if (file.empty() || GetFileStamp(file.c_str(), nullptr, nullptr, 0) == 0) return;
  if (!Read.insert(target).second) return;
  std::ifstream in(file, std::ios::binary);
  if (!in) return;
  std::ostringstream text;
  text << in.rdbuf();

  PrereqLink* tail = target->prereqs;
  while (tail != nullptr && tail->next != nullptr) tail = tail->next;
  for (const std::string& name :
       DependencyNames(text.str(), target->file_name, target->entry->name)) {
    // A name that would read as a macro reference or a library member is
    // not a plain file: it is left out.
    if (name.find('$') != std::string::npos || name.back() == ')') continue;
    TargetCell* p = MakeTargetCellFor(name.c_str());
    if (p == target || (p->state & (STATE_META | STATE_NO_PREREQ | STATE_SPECIAL))) continue;
    PrereqLink* link = AddPrereq(target, p, false, false);
    // Only links that the file added are marked: a prerequisite the
    // makefile names keeps its own meaning.
    if (link != tail && link->next == nullptr) {
      link->flags |= LINK_DEPFILE;
      tail = link;
    }
  }
}

void ResetDependencyFiles() {
  Read.clear();
  Absent = AbsentSuffixes();
}
