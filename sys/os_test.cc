#include "sys/os.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/config.h"

extern char** environ;

namespace {

// Takes the test's variables out of the process environment again. The
// array before the test cannot simply be put back: setenv may have freed it.
class Environment : public ::testing::Test {
 protected:
  void TearDown() override {
    auto* kept = new std::vector<char*>;  // stays the environment: never freed
    for (char** e = environ; *e != nullptr; ++e)
      if (std::strncmp(*e, "VOREL_T_", 8) != 0) kept->push_back(*e);
    kept->push_back(nullptr);
    environ = kept->data();
  }
  static int Count(const char* name) {
    size_t n = std::strlen(name);
    int count = 0;
    for (const char* const* e = EnvironmentArray(); *e != nullptr; ++e)
      if (std::strncmp(*e, name, n) == 0 && (*e)[n] == '=') ++count;
    return count;
  }
  static std::string Get(const char* name) {
    const char* v = GetEnv(name);
    return v != nullptr ? v : "(unset)";
  }
};

TEST_F(Environment, PutEnvSetsReplacesAndFollowsOutsideChanges) {
  ASSERT_EQ(PutEnv("VOREL_T_A", "1"), 0);
  EXPECT_EQ(Get("VOREL_T_A"), "1");
  ASSERT_EQ(PutEnv("VOREL_T_A", ""), 0);
  EXPECT_EQ(Get("VOREL_T_A"), "");
  EXPECT_EQ(Count("VOREL_T_A"), 1);

  // Variables set and removed by the C library in between are seen.
  ::setenv("VOREL_T_B", "libc", 1);
  ASSERT_EQ(PutEnv("VOREL_T_B", "2"), 0);
  EXPECT_EQ(Get("VOREL_T_B"), "2");
  EXPECT_EQ(Count("VOREL_T_B"), 1);
  ASSERT_EQ(PutEnv("VOREL_T_C", "3"), 0);
  ::unsetenv("VOREL_T_A");
  ASSERT_EQ(PutEnv("VOREL_T_D", "4"), 0);
  ASSERT_EQ(PutEnv("VOREL_T_C", "5"), 0);
  EXPECT_EQ(Get("VOREL_T_A"), "(unset)");
  EXPECT_EQ(Get("VOREL_T_C"), "5");
  EXPECT_EQ(Get("VOREL_T_D"), "4");
  EXPECT_EQ(Count("VOREL_T_C"), 1);
  EXPECT_NE(GetEnv("PATH"), nullptr);
}

TEST_F(Environment, ManyVariablesKeepTheirIndex) {
  // The speed of a large export is measured in bench/cli_bench.sh.
  constexpr int kCount = 5000;
  for (int i = 0; i < kCount; ++i) {
    std::string name = "VOREL_T_N" + std::to_string(i);
    ASSERT_EQ(PutEnv(name.c_str(), "v"), 0);
  }
  ASSERT_EQ(PutEnv("VOREL_T_N7", "again"), 0);
  EXPECT_EQ(Get("VOREL_T_N7"), "again");
  EXPECT_EQ(Get("VOREL_T_N4999"), "v");
  EXPECT_EQ(Count("VOREL_T_N7"), 1);
}

}  // namespace

TEST(FileNameFits, ComponentAndPathLimits) {
  std::string longest(NAME_MAX, 'n');
  EXPECT_TRUE(FileNameFits("x.o"));
  EXPECT_TRUE(FileNameFits(longest.c_str()));
  EXPECT_TRUE(FileNameFits(("dir/" + longest + "/x").c_str()));
  EXPECT_FALSE(FileNameFits((longest + "h").c_str()));
  EXPECT_FALSE(FileNameFits(("dir/" + longest + "h/x").c_str()));
  // Short components, but more of them than a path can hold.
  std::string deep;
  while (deep.size() < PATH_MAX) deep += "d/";
  EXPECT_FALSE(FileNameFits(deep.c_str()));
}

TEST(IsAbsolutePath, FollowsDirBrkStr) {
  char* saved = DirBrkStr;
  char posix[] = "/";
  char dos[] = "/\\:";
  struct Case {
    char* brk;
    const char* name;
    int absolute;
  } cases[] = {
      {posix, "/src", 1},  {posix, "src", 0}, {posix, "c:src", 0},
      {posix, "\\src", 0}, {posix, "", 0},    {dos, "c:src", 1},
      {dos, "\\src", 1},   {dos, "1:src", 0}, {dos, ".\\src", 0},
  };
  for (const Case& c : cases) {
    DirBrkStr = c.brk;
    EXPECT_EQ(IsAbsolutePath(c.name), c.absolute) << c.brk << " " << c.name;
  }
  DirBrkStr = saved;
}
