#include "driver/startup.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "core/strings.h"
#include "core/symbols.h"
#include "core/targets.h"
#include "driver/config.h"
#include "driver/diag.h"
#include "driver/input.h"
#include "driver/options.h"
#include "dump/dump.h"
#include "expand/expand.h"
#include "infer/percent_graph.h"
#include "make/compdb.h"
#include "make/update.h"
#include "reader/conditional.h"
#include "reader/parser.h"
#include "sys/jobserver.h"
#include "sys/os.h"

namespace {

// Parses an in-memory array of lines in place of the current one.
void ParseLines(const char* const* lines) {
  const char* const* saved = InMemoryLines;
  InMemoryLines = lines;
  ParseInput(nullptr);
  InMemoryLines = saved;
}

// Whether an environment string reads as NAME=value with a plain name. A
// name holding a blank, an operator character, a colon (the line would be a
// rule, and could even choose the default target), a macro reference or a
// byte the symbol table refuses is passed over; so is PWD, which names the
// run's own directory and is stale when inherited across a change of it.
bool IsImportable(const char* entry) {
  const char* eq = std::strchr(entry, '=');
  if (eq == nullptr) return true;  // the reader passes over it itself
  if (eq == entry) return false;
  for (const char* p = entry; p < eq; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c <= ' ' || c > '~' || std::strchr(":+*!?$(){}", c) != nullptr) return false;
  }
  std::string_view name(entry, static_cast<size_t>(eq - entry));
  return name != "PWD" && name != ".SETDIR";
}

void ExportAllMacros() {
  for (int b = 0; b < kTableSize; ++b) {
    for (SymbolEntry* e = BucketHead(MacroTable, b); e != nullptr; e = e->next) {
      if ((e->flags & MACRO_NO_EXPORT) || e->value == nullptr) continue;
      if (PutEnv(e->name, e->value) != 0) ReportWarning("Could not export %s", e->name);
    }
  }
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

void ImportEnvironment() {
  uint32_t saved_attributes = GlobalAttributes;
  GlobalAttributes |= ATTR_SILENT;
  std::vector<const char*> lines;
  for (const char* const* e = EnvironmentArray(); *e != nullptr; ++e)
    if (IsImportable(*e)) lines.push_back(*e);
  lines.push_back(nullptr);
  EnvImporting = true;
  ParseLines(lines.data());
  EnvImporting = false;
  GlobalAttributes = saved_attributes;
}

void ApplyVpath() {
  if (GetSymbol("VPATH", MacroTable, false) == nullptr) return;
  static const char* const kVpathLines[] = {".SOURCE :^ $(VPATH:s/:/ /)", nullptr};
  ParseLines(kVpathLines);
}

FILE* OpenFileNamedBy(const char* macro_name, char** name_out, FILE* (*open)(const char*)) {
  SymbolEntry* macro = GetSymbol(macro_name, MacroTable, false);
  char* value = macro != nullptr ? ExpandText(macro->value) : nullptr;
  char* tried = nullptr;
  FILE* f = nullptr;
  if (macro != nullptr && (macro->flags & MACRO_PRECIOUS)) {
    tried = DupStr(value);
    f = open(tried);
  }
  if (f == nullptr) {
    FreeStr(tried);
    tried = ExpandText(GetEnv(macro_name));
    f = open(tried);
  }
  if (f == nullptr && macro != nullptr) {
    FreeStr(tried);
    tried = DupStr(value);
    f = open(tried);
  }
  FreeStr(value);
  *name_out = tried;
  return f;
}

FILE* FindStartupFile(char** name_out) {
  return OpenFileNamedBy("MAKESTARTUP", name_out,
                         [](const char* name) { return Openfile(name, false, false); });
}

FILE* OpenMakefileFromList(TargetCell* list) {
  bool saved_trace = TraceOnly, saved_touch = TouchOnly, saved_check = CheckOnly;
  TraceOnly = TouchOnly = CheckOnly = false;
  MakingMakefile = true;
  FILE* f = nullptr;
  for (PrereqLink* l = list->prereqs; l != nullptr && f == nullptr; l = l->next) {
    TargetCell* cell = l->cell;
    if (cell->attrs & ATTR_GOAL) continue;
    f = Openfile(cell->entry->name, false, false);
    if (f == nullptr && MakeTarget(cell, nullptr) != MakeResult::kStop)
      f = Openfile(cell->entry->name, false, false);
  }
  TraceOnly = saved_trace;
  TouchOnly = saved_touch;
  CheckOnly = saved_check;
  MakingMakefile = false;
  return f;
}

void RunMain(int argc, char** argv) {
  // Containers and records are allocated with new: their failure is the
  // same fatal error as that of a string.
  std::set_new_handler(NoMoreMemory);
  InitRootTargets(argc, argv);
  InitBuiltinMacros();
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
  PrepareCollecting();
  DefineDerivedMacros();
  bool pool_usable = JoinInheritedPool();

  // The shipped start-up file lives under the installation root; a ROOTDIR
  // of the user's own takes precedence.
  if (GetEnv("ROOTDIR") == nullptr) {
    if (char* root = InstallationRoot(); root != nullptr) (void)PutEnv("ROOTDIR", root);
  }

  WarningsEnabled = false;
  bool saved_known = TargetKnown;
  TargetKnown = true;
  ParseBuiltinRules();
  WarningsEnabled = true;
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
