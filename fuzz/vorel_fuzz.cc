// libFuzzer target: one makefile text, read and expanded and then made
// under -n (or printed with -p), with or without the shipped start-up file,
// inside the process. No command is started (no_process.cc stands in for
// the child processes), and the process may write only in its scratch
// directory and the fuzzer's own directories: a Landlock rule set is put in
// place before the first input.

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/diag.h"
#include "core/settings.h"
#include "core/symbols.h"
#include "core/test_support.h"
#include "driver/startup.h"
#include "expand/functions.h"
#include "infer/percent_graph.h"
#include "infer/search.h"
#include "make/child.h"
#include "make/recipe.h"
#include "make/state.h"
#include "make/update.h"
#include "reader/conditional.h"
#include "reader/input.h"
#include "reader/line_reader.h"
#include "reader/macro_stmt.h"
#include "reader/rule_stmt.h"
#include "sys/dircache.h"
#include "sys/filetime.h"
#include "sys/os.h"
#include "sys/tempfile.h"

// Rights of later Landlock versions, for older system headers.
#ifndef LANDLOCK_ACCESS_FS_REFER
#define LANDLOCK_ACCESS_FS_REFER (1ULL << 13)
#endif
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif

namespace {

namespace fs = std::filesystem;

std::string Scratch;  // the directory every input is made in

[[noreturn]] void ThrowExit(int status) { throw ExitCalled(status); }

// Writing, making and running are allowed beneath these paths only.
bool Sandbox(const std::vector<std::string>& writable) {
  int abi = static_cast<int>(
      syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION));
  if (abi < 1) return false;
  uint64_t write = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                   LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                   LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                   LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                   LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
  if (abi >= 2) write |= LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3) write |= LANDLOCK_ACCESS_FS_TRUNCATE;
  landlock_ruleset_attr attr = {};
  attr.handled_access_fs = write | LANDLOCK_ACCESS_FS_EXECUTE;
  int rules = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
  if (rules < 0) return false;
  auto allow = [&](const std::string& path, uint64_t access) {
    int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return;
    landlock_path_beneath_attr beneath = {};
    beneath.allowed_access = access;
    beneath.parent_fd = fd;
    syscall(SYS_landlock_add_rule, rules, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0);
    close(fd);
  };
  for (const std::string& dir : writable) allow(dir, write);
  uint64_t file_write =
      LANDLOCK_ACCESS_FS_WRITE_FILE | (abi >= 3 ? LANDLOCK_ACCESS_FS_TRUNCATE : 0);
  allow("/dev/null", file_write);
  bool ok = prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
            syscall(SYS_landlock_restrict_self, rules, 0) == 0;
  close(rules);
  return ok;
}

struct Input {
  const uint8_t* data;
  size_t size;
};

void RunOne(void* p) {
  const Input* in = static_cast<const Input*>(p);
  (void)ChangeDir(Scratch.c_str());
  {
    std::ofstream out(Scratch + "/makefile", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(in->data), static_cast<std::streamsize>(in->size));
  }
  // The size picks the run: with or without the start-up file, -n alone or
  // -n with the -p printout.
  std::vector<std::string> args = {"vorel", "-n", "-f", "makefile"};
  if (in->size & 1) args.push_back("-p");
  if (in->size & 2) args.push_back("-r");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // RunMain starts from ResetRunState: nothing of the last run is left.
  try {
    RunMain(static_cast<int>(args.size()), argv.data());
  } catch (const ExitCalled&) {
  }
  RestoreSignals();
  // Temporary files of a run that ended early are gone with it.
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(Scratch, ec))
    if (e.path().filename() != "etc") fs::remove_all(e.path(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  char pattern[] = "/tmp/vorel-fuzz-XXXXXX";
  if (mkdtemp(pattern) == nullptr) std::abort();
  Scratch = pattern;
  // The start-up file is read from a copy in the scratch directory.
  fs::path startup = fs::path(VOREL_STARTUP);
  fs::create_directories(Scratch + "/etc");
  fs::copy_file(startup, Scratch + "/etc/startup.mk", fs::copy_options::overwrite_existing);
  setenv("MAKESTARTUP", (Scratch + "/etc/startup.mk").c_str(), 1);
  setenv("TMPDIR", Scratch.c_str(), 1);
  for (const char* v : {"MAKEFLAGS", "MFLAGS", "ROOTDIR", "SWITCHAR"}) unsetenv(v);

  // The fuzzer writes its corpus (the directories named on its command
  // line), its findings (-artifact_prefix, else the current directory).
  std::vector<std::string> writable = {Scratch, fs::current_path().string()};
  for (int i = 1; i < *argc; ++i) {
    const char* a = (*argv)[i];
    if (std::strncmp(a, "-artifact_prefix=", 17) == 0) {
      fs::path prefix(a + 17);
      writable.push_back(fs::absolute(prefix.has_filename() ? prefix.parent_path() : prefix));
    } else if (a[0] != '-' && fs::is_directory(a)) {
      writable.push_back(fs::absolute(a).string());
    }
  }
  if (std::getenv("VOREL_FUZZ_UNSANDBOXED") == nullptr && !Sandbox(writable)) {
    std::fprintf(stderr,
                 "vorel_fuzz: no Landlock sandbox on this system; set VOREL_FUZZ_UNSANDBOXED=1 "
                 "to fuzz without one\n");
    std::exit(3);
  }
  SetExitSeam(ThrowExit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  // Deep makefiles recurse deeply, as the program itself allows.
  RunOnLargeStack(RunOne, &in);
  return 0;
}

// The program keeps its tables to the end by design (nothing is torn down
// at exit), so leak reports would be noise.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
