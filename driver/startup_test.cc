#include "driver/startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/diag.h"
#include "core/test_support.h"

namespace {

// What one run printed and the status it ended with.
struct RunResult {
  std::string out;
  std::string err;
  int status = -1;
  bool operator==(const RunResult&) const = default;
};

std::ostream& operator<<(std::ostream& os, const RunResult& r) {
  return os << "status " << r.status << "\n--- stdout\n" << r.out << "--- stderr\n" << r.err;
}

// Runs the whole program in a fresh directory under TMPDIR holding the given
// makefile, in this process, and returns what it printed. The directory
// name is written as DIR in the output, so that runs in different
// directories compare equal.
RunResult RunIn(const std::string& makefile, std::vector<std::string> args) {
  std::string dir = MakeTempDir("vorel_run_");
  std::ofstream(dir + "/makefile") << makefile;
  std::ofstream(dir + "/a.c") << "A\n";
  EXPECT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
  char saved_cwd[4096];
  EXPECT_NE(getcwd(saved_cwd, sizeof saved_cwd), nullptr);
  EXPECT_EQ(chdir(dir.c_str()), 0);

  args.insert(args.begin(), "vorel");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  RunResult r;
  SetExitSeam([](int status) { throw ExitCalled(status); });
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  try {
    RunMain(static_cast<int>(args.size()), argv.data());
  } catch (const ExitCalled& e) {
    r.status = e.status;
  }
  r.err = testing::internal::GetCapturedStderr();
  r.out = testing::internal::GetCapturedStdout();
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);

  EXPECT_EQ(chdir(saved_cwd), 0);
  RemoveTempDir(dir);
  for (std::string* s : {&r.out, &r.err}) {
    for (size_t at; (at = s->find(dir)) != std::string::npos;) s->replace(at, dir.size(), "DIR");
  }
  return r;
}

// Exercises what keeps state between statements: inference, conditionals,
// $(shell), $(assign), the state file, temporary files, .SETDIR and -k.
const char kMakefile[] = R"(SHELL := /bin/sh
SHELLFLAGS := -c
.USESHELL := yes
.KEEP_STATE :
WHO := $(shell echo shell)
.IF $(WHO) == shell
  MODE = cond
.END
all : a.o sub/x note
	@echo all $(MODE) $(assign LATE := late) $(LATE)
%.o : %.c
	@cat $< > $@
	@echo made $@
sub/x .SETDIR=sub :
	@pwd | sed 's|.*/||'
note :
	@cat $(mktmp inline text)
	@echo
	@basename $(mktmp named)
)";

TEST(RunState, TwoRunsInOneProcessGiveTheSameResult) {
  RunResult first = RunIn(kMakefile, {"-r"});
  EXPECT_EQ(first.status, 0) << first;
  EXPECT_NE(first.out.find("made a.o"), std::string::npos) << first;
  EXPECT_NE(first.out.find("all cond LATE late"), std::string::npos) << first;
  EXPECT_EQ(RunIn(kMakefile, {"-r"}), first);
}

TEST(RunState, AFailedRunLeavesNothingForTheNext) {
  RunResult good = RunIn(kMakefile, {"-r"});
  // A run that fails under -k, makes .ERROR and ends with 255 ...
  const char failing[] = R"(SHELL := /bin/sh
SHELLFLAGS := -c
.USESHELL := yes
all : bad good
bad :
	@exit 4
good :
	@echo good
.ERROR :
	@echo error
)";
  RunResult bad = RunIn(failing, {"-r", "-k"});
  EXPECT_EQ(bad.status, 255) << bad;
  EXPECT_NE(bad.err.find("Error code 4"), std::string::npos) << bad;
  // ... or stops in the middle of reading ...
  RunResult broken = RunIn(".IF $(shell echo x) == x\nall :\n\t@echo never\n", {"-r"});
  EXPECT_EQ(broken.status, 255) << broken;
  // ... changes nothing for the run after it.
  EXPECT_EQ(RunIn(kMakefile, {"-r"}), good);
}

}  // namespace
