#include "driver/options.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/diag.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/symbols.h"
#include "core/targets.h"
#include "driver/startup.h"
#include "make/compdb.h"
#include "reader/macro_stmt.h"
#include "sys/console.h"
#include "sys/jobserver.h"
#include "sys/os.h"

namespace {

// The texts gathered by the scan. MFLAGS has a buffer of its own, so a
// MAXLINELENGTH argument that replaces the line buffer cannot lose it and a
// long command line cannot overflow anything. The word lists grow in place:
// a command line of 100,000 targets must not copy its list once per word.
std::string MflagsText;
std::string MakeMacrosText;
std::string MakeTargetsText;

char* MakefileOption = nullptr;
char* ConsoleOption = nullptr;
char* KeepStateOption = nullptr;
bool HelpAsked = false;  // --help: the usage screen ends the run with success

// Adds a word to a blank-separated list; an empty word adds nothing.
void AppendWord(std::string& list, const char* word) {
  if (*word == 0) return;
  if (!list.empty()) list += ' ';
  list += word;
}

void TakeOptionArgument(char letter, char* value, char** slot) {
  if (*slot != nullptr) return ReportFatal("Only one `-%c file' allowed", letter);
  if (value == nullptr) return ReportFatal("No file name for -%c", letter);
  *slot = value;
}

void AppendMflags(const char* arg) {
  // The letters whose argument is a separate word are left out, so that a
  // recursive $(MAKE) $(MFLAGS) does not take the next word as their argument.
  bool verbosity = false;
  for (const char* p = arg; *p; ++p) {
    // The w of -vw is a verbosity letter: without it a recursive make
    // would get a plain -v, which turns on everything.
    if (std::strchr("fCKwW", *p) == nullptr || (verbosity && *p == 'w')) MflagsText += *p;
    if (*p == 'v') verbosity = true;
  }
  if (!MflagsText.empty() && MflagsText.back() == '-')
    MflagsText.pop_back();
  else
    MflagsText += ' ';
}

// -P and -j: the count is defined as a command-line macro is, so that the
// built-in rules, the start-up file and the makefile cannot change it; a
// later -P replaces an earlier one.
void DefineMaxProcess(const char* count) {
  DefineMacroText("MAXPROCESS", count, MACRO_QUIET | MACRO_FINAL | MACRO_PRECIOUS | MACRO_FORCE);
  MaxProcessGiven = true;
}

bool IsNumber(const char* s) {
  if (*s == 0) return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

void ScanVerbosity(const char* letters) {
  for (const char* p = letters; *p; ++p) {
    switch (*p) {
      case 't':
        Verbosity |= VERBOSE_TEMP;
        break;
      case 'd':
        Verbosity |= VERBOSE_DIRS;
        break;
      case 'c':
        Verbosity |= VERBOSE_CACHE;
        break;
      case 'i':
        Verbosity |= VERBOSE_INFER;
        break;
      case 'm':
        Verbosity |= VERBOSE_MAKE;
        break;
      case 'f':
        Verbosity |= VERBOSE_FILES;
        break;
      case 'w':
        Verbosity |= VERBOSE_WHY;
        break;
      default:
        PrintUsage(true);
    }
  }
  if (Verbosity == 0) Verbosity = 0x3f;
}

void ScanOption(int argc, char** argv, int* index) {
  char* arg = argv[*index];
  if (arg[1] == 0) return ReportFatal("Missing option letter");
  size_t mflags_start = MflagsText.size();
  AppendMflags(arg);
  auto next_argument = [&]() -> char* { return *index + 1 < argc ? argv[++*index] : nullptr; };
  for (char* p = arg + 1; *p; ++p) {
    switch (*p) {
      case 'A':
        DefineMacroText("AUGMAKE", "y", MACRO_FINAL);
        break;
      case 'B':
        DefineMacroText(".NOTABS", "y", MACRO_FINAL);
        break;
      case 'c':
        NonStdComments = true;
        break;
      case 'C':
        TakeOptionArgument('C', next_argument(), &ConsoleOption);
        // Before anything runs: "-C sub" naming a directory must not go on
        // to make the targets here. Nothing is being made yet, so the fatal
        // report always ends the run.
        if (DuplicateConsole(ConsoleOption) != 0) {
          const char* file = ConsoleOption + (*ConsoleOption == '+');
          bool is_dir = false;
          if (StatPath(file, nullptr, &is_dir) == 0 && is_dir)
            ReportFatal("Cannot open file %s for write\n%s:  Hint -- -C names the file that gets "
                        "a copy of the output; to make in a directory, cd there first",
                        file, ProgramName);
          else
            ReportFatal("Cannot open file %s for write", file);
        }
        break;
      case 'd':
        DefineMacroText(".DIRCACHE", nullptr, MACRO_FINAL);
        break;
      case 'e':
        EnvImportWhen = 'e';
        break;
      case 'E':
        EnvImportWhen = 'E';
        break;
      case 'f':
        TakeOptionArgument('f', next_argument(), &MakefileOption);
        break;
      case 'g':
        DefineMacroText(".IGNOREGROUP", "y", MACRO_FINAL);
        break;
      case 'h':
        PrintUsage(false);
        break;
      case 'i':
        DefineMacroText(".IGNORE", "y", MACRO_FINAL);
        break;
      case 'k':
        KeepGoing = true;
        break;
      case 'K':
        TakeOptionArgument('K', next_argument(), &KeepStateOption);
        DefineMacroText(".KEEP_STATE", KeepStateOption, MACRO_PRECIOUS | MACRO_FINAL);
        break;
      case 'n':
        TraceOnly = true;
        break;
      case 'p':
        PrintDump = true;
        break;
      case 'P':
        if (p[1] == 0) ReportFatal("Missing number for -P flag");
        DefineMaxProcess(p + 1);
        return;
      case 'j': {
        // -jN, -j N, or a bare -j for one command per processor (within the
        // limit). MFLAGS carries it as -PN, the spelling every vorel reads.
        std::string count = p + 1;
        if (count.empty() && *index + 1 < argc && IsNumber(argv[*index + 1]))
          count = argv[++*index];
        if (count.empty()) {
          int n = ProcessorCount();
          count = std::to_string(MaxProcessLimit > 0 && MaxProcessLimit < n ? MaxProcessLimit : n);
        }
        MflagsText.resize(mflags_start);
        AppendMflags((std::string(arg, p) + "P" + count).c_str());
        DefineMaxProcess(count.c_str());
        return;
      }
      case 'q':
        CheckOnly = true;
        break;
      case 'r':
        UseStartup = false;
        break;
      case 's':
        DefineMacroText(".SILENT", "y", MACRO_FINAL);
        break;
      case 'S':
        DefineMacroText(".SEQUENTIAL", "y", MACRO_FINAL);
        break;
      case 't':
        TouchOnly = true;
        break;
      case 'T':
        TransitiveClosure = false;
        break;
      case 'u':
        ForceUpdate = true;
        break;
      case 'v':
        if (p != arg + 1) PrintUsage(true);
        ScanVerbosity(p + 1);
        return;
      case 'V':
        PrintVersion();
        AbortRun();
        break;
      case 'w':
      case 'W': {
        if (*p == 'w') TraceOnly = true;
        char* slot = nullptr;
        TakeOptionArgument('w', next_argument(), &slot);
        MakeTargetCellFor(slot)->attrs |= ATTR_WHAT_IF;
        break;
      }
      case 'x':
        ExportMacros = true;
        break;
      case 'X':
        IgnoreShebang = true;
        break;
      default:
        PrintUsage(true);
    }
  }
}

// The long options: --help and --version print to standard output and end
// the run with success, as scripts and package tools expect; --compdb
// writes the compile commands the targets would run instead of making them.
// False for a word that is none of them.
bool ScanLongOption(const char* arg) {
  if (std::strcmp(arg, "--help") == 0) {
    HelpAsked = true;
    PrintUsage(false);
  } else if (std::strcmp(arg, "--version") == 0) {
    PrintVersion();
    Finish(0);
  } else if (std::strcmp(arg, "--compdb") == 0) {
    StartCollecting();
    // A recursive make runs; with -n it builds nothing even when it cannot
    // collect (another make program, or a run that lost the hand-in file).
    AppendMflags("-n");
  } else {
    return false;
  }
  return true;
}

void ScanAssignment(const char* arg) {
  char* quoted = VoStrDup2(arg);
  AppendWord(MakeMacrosText, quoted);
  FreeStr(quoted);
  const char* eq = std::strchr(arg, '=');
  uint16_t flags = eq > arg && eq[-1] == '+' ? 0 : MACRO_PRECIOUS;
  char* line = DupStr(arg);
  (void)TryMacroStatement(line, flags);
  FreeStr(line);
}

void ScanTarget(const char* arg) {
  AppendWord(MakeTargetsText, arg);
  TargetCell* cell = MakeTargetCellFor(arg);
  AddPrereq(TARGETS_TARGET, cell, false, false);
  cell->state |= STATE_HAS_RULE;
  cell->attrs |= ATTR_GOAL;
  TargetKnown = true;
}

}  // namespace

const char* MakefileArgument() { return MakefileOption; }

void ResetOptionScan() {
  MflagsText.clear();
  MakeMacrosText.clear();
  MakeTargetsText.clear();
  MakefileOption = ConsoleOption = KeepStateOption = nullptr;
  HelpAsked = false;
  CollectingCommands = false;
}

void ScanArguments(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    char* arg = argv[i];
    if (arg[0] == '-' && arg[1] == '-' && ScanLongOption(arg)) continue;
    if (arg[0] == '-')
      ScanOption(argc, argv, &i);
    else if (std::strchr(arg, '=') != nullptr)
      ScanAssignment(arg);
    else
      ScanTarget(arg);
  }
}

void DefineDerivedMacros() {
  constexpr uint16_t kFlags = MACRO_NO_EXPORT | MACRO_PRECIOUS;
  DefineMacroText("MAKEMACROS", MakeMacrosText.c_str(), kFlags);
  DefineMacroText("MAKETARGETS", MakeTargetsText.c_str(), kFlags);
  DefineMacroText("MFLAGS", MflagsText.c_str(), kFlags);
  DefineMacroText("%", "$@", kFlags);
  if (!MflagsText.empty()) DefineMacroText("MAKEFLAGS", MflagsText.c_str() + 1, kFlags);
}

void PrintUsage(bool to_error) {
  std::string blanks(std::strlen(ProgramName), ' ');
  FILE* out = to_error ? stderr : stdout;
  std::fprintf(out,
               "Usage:\n%s [-P#] [-{f|C|K} file] [-{w|W} target ...] "
               "[macro[!][[*][+][:]]=value ...]\n",
               ProgramName);
  std::fprintf(out, "%s [-v{cdfimtw}] [-ABcdeEghiknpqrsStTuVxX] [target ...]\n", blanks.c_str());
  if (!to_error) {
    static const char* const kLines[] = {
        "    -P#        - set max number of child processes for parallel make",
        "    -f file    - use file as the makefile",
        "    -C [+]file - duplicate console output to file, ('+' => append)",
        "    -K file    - use file as the .KEEP_STATE file",
        "    -w target  - show what you would do if 'target' were out of date",
        "    -W target  - rebuild pretending that 'target' is out of date",
        "    -v{cdfimtw}- verbose, indicate what we are doing, (-v => -vdimt)",
        "                   c => dump directory cache info only",
        "                   d => dump change of directory info only",
        "                   f => dump file open/close info only",
        "                   i => dump inference information only",
        "                   m => dump make of target information only",
        "                   t => keep temporary files when done",
        "                   w => say why each target that is remade is remade\n",
        "Options: (can be catenated, ie -irn == -i -r -n)",
        "    -A   - enable AUGMAKE special target mapping",
        "    -B   - enable the use of spaces instead of tabs to start recipes",
        "    -c   - use non standard comment scanning",
        "    -d   - do not use directory cache",
        "    -E   - define environment strings as macros",
        "    -e   - same as -E but done after parsing makefile",
        "    -g   - disable the special meaning of [ ... ] for group recipes",
        "    -h   - print out usage info",
        "    -i   - ignore errors",
        "    -k   - make independent targets, even if errors",
        "    -n   - trace and print, do not execute commands",
        "    -p   - print out a version of the makefile",
        "    -q   - check if target is up to date.  Does not do",
        "           anything.  Returns 0 if up to date, 1 otherwise",
        "    -r   - don't use internal rules",
        "    -s   - do your work silently",
        "    -S   - disable parallel (force sequential) make, overrides -P",
        "    -t   - touch, update time stamps without executing commands",
        "    -T   - do not apply transitive closure on inference rules",
        "    -u   - force unconditional update of target",
        "    -V   - print out version number",
        "    -x   - export macro values to environment",
        "    -X   - ignore #! lines at start of makefile\n",
        "Long options:",
        "    --help     - print this usage text to standard output",
        "    --version  - print the version screen to standard output",
        "    --compdb   - write compile_commands.json for the C and C++ compile",
        "                 commands the targets would run if made from scratch;",
        "                 nothing is run",
    };
    for (const char* line : kLines) std::fprintf(out, "%s\n", line);
  }
  std::fflush(out);
  if (HelpAsked) Finish(0);
  AbortRun();
}

void PrintVersion() {
  std::printf("%s - %s, ", ProgramName, "a make program for POSIX systems");
  std::printf("Version %s, PL %d\n\n", "4.00", 0);
  std::printf("Default Configuration:\n");
  for (const char* const* line = InMemoryLines; *line != nullptr; ++line)
    std::printf("\t%s\n", *line);
  std::printf("\n");
  std::printf("Please read the file readme/release for the latest release notes.\n");
  std::printf("\n");
}
