/*
 * Recognises a line by its first word and returns a fixed sentence on how vorel writes the same
 * thing. The lookup is a linear search through a constant table, so nothing is allocated and the
 * caller must not free the result.
 */
#include "reader/gnu_hints.h"

#include <cstring>
#include <string_view>

namespace {

// Keywords are distinct and compared whole, so the order of the table does not matter.
struct Hint {
  std::string_view keyword;
  const char* text;
};

// Each text ends by naming the manual page that maps these habits.
constexpr Hint kHints[] = {
    {"ifeq",
     "vorel writes a condition as `.IF $(A) == b', then `.ELIF'/`.ELSE', ending with `.END' "
     "(manual: gnu-make.md)"},
    {"ifneq",
     "vorel writes a condition as `.IF $(A) != b', then `.ELIF'/`.ELSE', ending with `.END' "
     "(manual: gnu-make.md)"},
    {"ifdef",
     "vorel tests that a macro has a value with `.IF $(NAME)', ending with `.END' (manual: "
     "gnu-make.md)"},
    {"ifndef",
     "vorel tests that a macro is unset or empty with `.IF $(NAME) == $(NULL)', ending with `.END' "
     "(manual: gnu-make.md)"},
    {"else", "vorel writes `else' as `.ELSE' and `else ifeq' as `.ELIF' (manual: gnu-make.md)"},
    {"endif", "vorel ends a condition with `.END' (manual: gnu-make.md)"},
    {"include", "vorel reads another makefile with `.INCLUDE : file' (manual: gnu-make.md)"},
    {"-include",
     "vorel reads a makefile that may be missing with `.INCLUDE .IGNORE : file' (manual: "
     "gnu-make.md)"},
    {"sinclude",
     "vorel reads a makefile that may be missing with `.INCLUDE .IGNORE : file' (manual: "
     "gnu-make.md)"},
    {"export",
     "vorel exports macros with `.EXPORT : NAME ...' after their assignment, or all of them with "
     "-x (manual: gnu-make.md)"},
    {"unexport",
     "vorel exports only the macros named by `.EXPORT' (or all with -x): leave the name out "
     "(manual: gnu-make.md)"},
    {"override",
     "vorel writes `override A = x' as `A != x' and `override A += x' as `A !+= x': a leading ! "
     "beats the command line (manual: gnu-make.md)"},
    {"define",
     "vorel has no `define': a canned sequence of commands is a %-rule, a group recipe "
     "`[ ... ]' or a script file (manual: gnu-make.md)"},
    {"endef",
     "vorel has no `define ... endef': a canned sequence of commands is a %-rule, a group recipe "
     "`[ ... ]' or a script file (manual: gnu-make.md)"},
    {"vpath",
     "vorel searches directories for files with `.SOURCE.c : dir ...', or `.SOURCE : dir ...' for "
     "every file (manual: gnu-make.md)"},
};

}  // namespace

// The line's kind is not checked here: "export : x" would get the export hint, so the caller must
// first rule out macro and rule definitions.
const char* GnuKeywordHint(const char* line) {
  if (line == nullptr) return nullptr;
  const char* start = line + std::strspn(line, " \t");
  // The word also ends at "(" so that "ifeq(a,b)" yields "ifeq", and at a newline so that
  // "endif\n" matches. A colon does not end it: "include: x" yields "include:" and gets no hint.
  // The dash stays in the word, which is why -include has its own entry.
  std::string_view word(start, std::strcspn(start, " \t\n("));
  for (const Hint& h : kHints)
    if (word == h.keyword) return h.text;
  // A blank line ends up here too, since its empty word equals no keyword.
  return nullptr;
}
