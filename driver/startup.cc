#include "driver/startup.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "core/arena.h"
#include "core/config.h"
#include "core/diag.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/symbols.h"
#include "core/targets.h"
#include "driver/options.h"
#include "dump/dump.h"
#include "expand/expand.h"
#include "expand/functions.h"
#include "infer/infer.h"
#include "infer/paths.h"
#include "infer/percent_graph.h"
#include "infer/search.h"
#include "make/child.h"
#include "make/compdb.h"
#include "make/depfile.h"
#include "make/jobs.h"
#include "make/progress.h"
#include "make/recipe.h"
#include "make/setdir.h"
#include "make/state.h"
#include "make/update.h"
#include "reader/conditional.h"
#include "reader/dot_targets.h"
#include "reader/input.h"
#include "reader/line_reader.h"
#include "reader/macro_stmt.h"
#include "reader/parser.h"
#include "reader/rule_stmt.h"
#include "sys/archive.h"
#include "sys/console.h"
#include "sys/dircache.h"
#include "sys/filetime.h"
#include "sys/jobserver.h"
#include "sys/os.h"
#include "sys/tempfile.h"

namespace {

void ExportAllMacros() {
  for (int b = 0; b < kTableSize; ++b) {
    for (SymbolEntry* e = BucketHead(MacroTable, b); e != nullptr; e = e->next) {
      if ((e->flags & MACRO_NO_EXPORT) || e->value == nullptr) continue;
      if (PutEnv(e->name, e->value) != 0) ReportWarning("Could not export %s", e->name);
    }
  }
}

// The abort hook: what an abnormal end does before Finish. Open makefiles
// are closed, the command in progress is ended, the current target's
// temporary files go, and .ERROR is made once when it has something to run.
void CleanUpAbortedRun() {
  AbandonShellCapture();
  while (IncludeDepth() > 0) PopInputFile();
  AbortChild();
  // Not only the current target's: a $(shell) that fails while an inline
  // file or a group recipe of another target is being written leaves that
  // target's files open too. Files made for the makefile text stay for
  // .ERROR, until Finish.
  RemoveAllTempFiles(ROOT_TARGET);
  if (!Quitting) {
    // A .ERROR that was only named (for instance in a rule that was refused)
    // has nothing to run; making it would only add a second error.
    SymbolEntry* e = GetSymbol(".ERROR", TargetTable, false);
    if (e != nullptr && e->cell != nullptr &&
        (e->cell->recipe != nullptr || e->cell->prereqs != nullptr)) {
      GlobalAttributes |= ATTR_IGNORE;
      Quitting = true;
      e->cell->state |= STATE_HAS_RULE;
      (void)MakeTarget(e->cell, nullptr);
    }
  }
  if (MakeDir != nullptr) (void)ChangeDir(MakeDir);
}

// The finish hook: the state file is written and temporary files removed.
void CleanUpFinishedRun() {
  WriteStateFile();
  RemoveAllTempFiles(nullptr);
}

// The exit hook: the last things done on every way out of the process.
// Tokens taken from a pool go back, or the makes that share it lose those
// slots for good; the console copy is completed.
void CleanUpAtExit() {
  JobServerReleaseAll();
  CloseConsoleCopy();
}

// Parses the built-in rules text with warnings off.
void ParseBuiltinRules() {
  WarningsEnabled = false;
  ParseLines(BuiltinRules);
  WarningsEnabled = true;
}

// Joins the pool that the inherited MAKEFLAGS names. Returns false when it
// names one that cannot be used: the run then has one process, and the
// pool words are taken out of the MAKEFLAGS that commands inherit, so that
// the makes they start do not find the same broken pool.
bool JoinInheritedPool() {
  const char* inherited = GetEnv("MAKEFLAGS");
  if (inherited == nullptr) return true;
  std::string warning;
  if (JobServerJoin(inherited, &warning) || warning.empty()) return true;
  ReportWarning("%s", warning.c_str());
  std::string rest = WithoutJobServerFlags(inherited);
  if (PutEnv("MAKEFLAGS", rest.c_str()) != 0) ReportWarning("Could not export %s", "MAKEFLAGS");
  return false;
}

// The letters of MFLAGS that GNU make reads the same way, as the first word
// of the MAKEFLAGS that commands inherit. The others would change what a
// GNU make started by a recipe does (-d, -p, -B ...), and no vorel reads
// its options from MAKEFLAGS.
std::string SharedFlagLetters() {
  SymbolEntry* e = GetSymbol("MFLAGS", MacroTable, false);
  std::string letters;
  for (const char* p = e != nullptr && e->value != nullptr ? e->value : ""; *p; ++p) {
    if (*p == 'P' || *p == 'v') {
      while (p[1] != 0 && p[1] != ' ') ++p;  // the rest of the word is their argument
    } else if (std::strchr("iknqst", *p) != nullptr && letters.find(*p) == std::string::npos) {
      letters += *p;
    }
  }
  return letters;
}

// Decides how many commands run at once and who shares them. A run inside
// a pool takes as many as the pool gives (up to the limit) unless -P or the
// makefile set a count; a run with more than one slot and no pool becomes
// the server for every make its commands start.
void ShareSlots() {
  if (MaxProcess <= 1 && !JobServerJoined()) return;
  if (JobServerJoined()) {
    if (!MaxProcessGiven && MaxProcess <= 1 && !(GlobalAttributes & ATTR_SEQUENTIAL))
      DefineMacroText("MAXPROCESS", std::to_string(MaxProcessLimit).c_str(),
                      MACRO_FORCE | MACRO_FINAL);
    return;
  }
  std::string warning;
  if (!JobServerCreate(MaxProcess, &warning)) {
    ReportWarning("%s", warning.c_str());
    DefineMacroText("MAXPROCESS", "1", MACRO_FORCE | MACRO_FINAL);
    return;
  }
  std::string letters = SharedFlagLetters();
  std::string flags = letters.empty() ? JobServerMakeflags() : letters + " " + JobServerMakeflags();
  if (PutEnv("MAKEFLAGS", flags.c_str()) != 0) ReportWarning("Could not export %s", "MAKEFLAGS");
}

}  // namespace

void ResetRunState() {
  // What holds files or names of the last run goes first, while the tables
  // it refers to are still there.
  CloseAllInput();
  AbandonShellCapture();
  CloseConsoleCopy();
  ResetProgress();
  ResetPendingRule();
  ResetStateFile();
  ResetDirStack();
  ResetJobs();
  ResetChildState();
  ResetRecipeState();
  ResetCompileCommands();
  ResetMakeState();
  ResetSearch();
  ResetInference();
  ResetDirNames();
  ResetPercentTargets();
  ResetParser();
  ResetLineReader();
  ResetConditionals();
  ResetMacroStatements();
  ResetExpansion();
  ResetDirCache();
  ResetArchiveCache();
  ResetDependencyFiles();
  ResetFileTimeWarnings();
  ResetTempNames();
  ResetJobServer();
  ResetOptionScan();
  ResetRunSettings();
  ResetTargetWalks();
  ResetSymbolTables();
  ResetConfig();
  ResetDiagnostics();
  SetRunEndHooks(CleanUpAbortedRun, CleanUpFinishedRun, CleanUpAtExit);
}

void ApplyVpath() {
  if (GetSymbol("VPATH", MacroTable, false) == nullptr) return;
  static const char* const kVpathLines[] = {".SOURCE :^ $(VPATH:s/:/ /)", nullptr};
  ParseLines(kVpathLines);
}

FILE* FindStartupFile(char** name_out) {
  return OpenFileNamedBy("MAKESTARTUP", name_out,
                         [](const char* name) { return Openfile(name, false, false); });
}

void RunMain(int argc, char** argv) {
  // Containers and records are allocated with new: their failure is the
  // same fatal error as that of a string.
  std::set_new_handler(NoMoreMemory);
  SetArenaBlockSource(AllocLargePageBlock);
  ResetRunState();
  InitRootTargets(argc, argv);
  InitBuiltinMacros(GetSwitchChar(), GetCwd());
  CatchSignals();
  // A program named by a relative path (../bin/vorel) is named from the
  // start directory, so $(MAKE) still finds it after a recipe's cd or in a
  // .SETDIR directory; a bare name is left for the PATH search. A start
  // directory with blanks in its name is not used: the command would fall
  // apart into several words.
  std::string command = argc > 0 ? argv[0] : "vorel";
  if (command.find('/') != std::string::npos && command[0] != '/') {
    const char* cwd = GetCwd();
    if (cwd != nullptr && cwd[0] == '/' && std::strpbrk(cwd, " \t") == nullptr)
      command = std::string(cwd) + (std::strcmp(cwd, "/") == 0 ? "" : "/") + command;
  }
  DefineMacroText("MAKECMD", command.c_str(), MACRO_NO_EXPORT | MACRO_PRECIOUS);
  // Messages are headed by the last component of the program's name.
  for (const char* p = ProgramName; *p; ++p)
    if (std::strchr(DirBrkStr != nullptr ? DirBrkStr : "/", *p) != nullptr) ProgramName = p + 1;
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  ResetRunSettings();
  ScanArguments(argc, argv);
  // The start directory is listed while the makefiles are read.
  if (DirCacheOn()) PrefetchStartDir();
  PrepareCollecting();
  DefineDerivedMacros();
  bool pool_usable = JoinInheritedPool();

  // The shipped start-up file lives under the installation root; a ROOTDIR
  // of the user's own takes precedence.
  if (GetEnv("ROOTDIR") == nullptr) {
    if (char* root = InstallationRoot(); root != nullptr) (void)PutEnv("ROOTDIR", root);
  }

  bool saved_known = TargetKnown;
  TargetKnown = true;
  ParseBuiltinRules();
  if (UseStartup) {
    char* name = nullptr;
    FILE* f = FindStartupFile(&name);
    if (f == nullptr) {
      ReportFatal("Configuration file `%s' not found", name ? name : "");
    } else {
      ParseInput(f);
      DefineMacroText("MAKESTARTUP", name, MACRO_FORCE | MACRO_QUIET | MACRO_FINAL);
    }
    FreeStr(name);
  }
  TargetKnown = saved_known;

  if (EnvImportWhen == 'E') ImportEnvironment();
  FILE* makefile = nullptr;
  if (const char* name = MakefileArgument(); name != nullptr)
    makefile = Openfile(name, false, true);
  else
    makefile = OpenMakefileFromList(MakeTargetCellFor(".MAKEFILES"));
  if (makefile != nullptr) {
    const char* current = CurrentInputName();
    char* text = FormatStr("-f %s", std::strcmp(current, "stdin") == 0 ? "-" : current);
    DefineMacroText("MAKEFILE", text, MACRO_NO_EXPORT | MACRO_PRECIOUS);
    FreeStr(text);
    ParseInput(makefile);
  } else if (!UseStartup) {
    ReportFatal("No `makefile' present");
  }
  if (IfDepth != 0) ReportFatal("Missing .END for .IF");
  if (EnvImportWhen == 'e') ImportEnvironment();
  ApplyVpath();
  if (PrintDump) DumpMakefile();
  if (TraceOnly) GlobalAttributes &= ~ATTR_SILENT;
  if (!TargetKnown) ReportFatal("No target");
  CheckCycles(ROOT_TARGET, true);
  CheckInferenceGraph();
  if (ExportMacros) ExportAllMacros();
  // The line buffer is kept: $(assign) of MAXLINELENGTH and makefiles made
  // later still rely on it, and it is small.
  if (TraceOnly) DefineMacroText(".SEQUENTIAL", "y", MACRO_FINAL);
  if ((GlobalAttributes & ATTR_SEQUENTIAL) || !pool_usable)
    DefineMacroText("MAXPROCESS", "1", MACRO_FORCE | MACRO_FINAL);
  ShareSlots();
  int status = MakeRoot();
  if (CollectingCommands && WriteCompileCommands() != 0) status = 255;
  RestoreSignals();
  // An error that -k let the run go on after is still a failure.
  if (ErrorReported) status = 255;
  Finish(status);
}
