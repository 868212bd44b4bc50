#include "make/depfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

TEST(DependencyNames, RulesOfTheTargetOnly) {
  struct Case {
    const char* text;
    Names names;
  } cases[] = {
      // Continuation lines join; repeated names are all returned (the
      // caller keeps each once).
      {"obj/a.o: src/a.c inc/a.h \\\n inc/b.h inc/a.h\n", {"src/a.c", "inc/a.h", "inc/b.h", "inc/a.h"}},
      // The stub rules of -MP and the rules of other targets add nothing.
      {"obj/a.o: a.c x.h\nx.h:\nother.o: y.h\n", {"a.c", "x.h"}},
      // Escaped blanks and hashes, doubled dollars, comments, CRLF lines.
      {"# made by cc\r\nobj/a.o: my\\ file.h h\\#1.h c$$.h\r\n", {"my file.h", "h#1.h", "c$.h"}},
      // Several targets on one rule; the other name of the target matches.
      {"x.o a.o : a.h\n", {"a.h"}},
      // A colon inside a name does not end the targets.
      {"a.o: dir:x/a.h\n", {"dir:x/a.h"}},
      // No colon, or nothing at all.
      {"obj/a.o a.c\n", {}},
      {"", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DependencyNames(c.text, "obj/a.o", "a.o"), c.names) << c.text;
}

}  // namespace
