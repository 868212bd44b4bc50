#include "make/child.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"
#include "core/diag.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/symbols.h"
#include "core/targets.h"
#include "infer/search.h"
#include "make/jobs.h"
#include "make/progress.h"
#include "make/recipe.h"
#include "make/update.h"
#include "sys/dircache.h"
#include "sys/filetime.h"
#include "sys/jobserver.h"
#include "sys/os.h"
#include "sys/process.h"
#include "sys/tempfile.h"

bool CompletionDeferred = false;
bool FailedContinuing = false;

namespace {

// The one child that can be outstanding.
struct ChildRecord {
  TargetCell* target = nullptr;
  bool ignore = false;
  int pending = -1;      // -1 no child; 0 from NoteChild until its end is handled
  bool aborted = false;  // set by AbortChild for the child it ends
};

ChildRecord Child;
std::vector<char*> Argv;

void PushArg(char* arg) {
  if (Argv.size() == Argv.capacity()) Argv.reserve(Argv.capacity() + 64);
  Argv.push_back(arg);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Words that only the shell understands: its built-in commands that have
// no program of their own (":", "exit", "cd", "export", ...) and its
// reserved words. A command that starts with one goes through the shell,
// since run directly it would fail with "No such file or directory"
// (without a SHELL it is run directly all the same, and fails so).
bool StartsWithShellWord(const char* command) {
  static constexpr std::string_view kWords[] = {
      ":",       ".",        "!",        "{",      "alias",   "bg",    "break",   "case", "cd",
      "command", "continue", "do",       "done",   "elif",    "else",  "esac",    "eval", "exec",
      "exit",    "export",   "fc",       "fg",     "fi",      "for",   "getopts", "hash", "if",
      "jobs",    "read",     "readonly", "return", "set",     "shift", "source",  "then", "times",
      "trap",    "type",     "ulimit",   "umask",  "unalias", "unset", "until",   "wait", "while"};
  while (IsBlank(*command)) ++command;
  const char* end = command;
  while (*end && !IsBlank(*end)) ++end;
  std::string_view first(command, static_cast<size_t>(end - command));
  for (std::string_view w : kWords)
    if (first == w) return true;
  return false;
}

// A precious target's file is never removed after its command failed: the
// target's own .PRECIOUS, which is also set on every file that existed
// before it was made. A global .PRECIOUS does not count here (it keeps
// intermediate files from .REMOVE): a file that a failed command left
// half-written would otherwise pass for made at the next run.
bool IsPrecious(const TargetCell* target) { return (target->attrs & ATTR_PRECIOUS) != 0; }

// An interrupt ends the run unless .ERROR is already being made; then it
// has done its part once it met the command that was running (or none),
// and must not end the commands that follow.
void TakeSignals() {
  CheckSignals();
  if (Quitting) ClearPendingSignal();
}

}  // namespace

void ResetChildState() {
  Child = ChildRecord();
  CompletionDeferred = false;
  FailedContinuing = false;
}

int RunCommand(char* command, bool group, bool execute, TargetCell* target, bool ignore,
               bool use_shell, bool last) {
  if (!execute) {
    if (last && !CompletionDeferred) UpdateTimeStamp(target);
    return 0;
  }
  if (target->attrs & ATTR_FAILED_CONTINUING) {
    if (last) UpdateTimeStamp(target);
    return 0;
  }
  int r = SpawnAndWait(target, ignore, group, last, use_shell, command);
  if (r == -1) AbortRun();
  return r;
}

char** BuildArgv(bool group, bool use_shell, char* command) {
  Argv.clear();
  if (command == nullptr || *command == 0) {
    PushArg(nullptr);
    return Argv.data();
  }
  bool through_shell = use_shell || group ||
                       (ShellMetas != nullptr && std::strpbrk(command, ShellMetas)) ||
                       (Shell != nullptr && StartsWithShellWord(command));
  if (through_shell) {
    char* program = group ? GroupShell : Shell;
    if (program == nullptr) {
      ReportFatal("%sSHELL macro not defined", group ? "GROUP" : "");
      PushArg(nullptr);
      return Argv.data();
    }
    PushArg(program);
    // The flags go as one argument, and only when the macro has a value.
    if (char* flags = group ? GroupFlags : ShellFlags; flags != nullptr) PushArg(flags);
    PushArg(command);
  } else {
    // Plain words: no quoting of any kind is recognised here.
    char* p = command;
    for (;;) {
      while (IsBlank(*p)) ++p;
      if (*p == 0) break;
      PushArg(p);
      while (*p && !IsBlank(*p)) ++p;
      if (*p == 0) break;
      *p++ = 0;
    }
  }
  PushArg(nullptr);
  return Argv.data();
}

int SpawnAndWait(TargetCell* target, bool ignore, bool group, bool last, bool use_shell,
                 char* command) {
  TakeSignals();
  char** argv = BuildArgv(group, use_shell, command);
  NoteChild(target, ignore);
  int status = 0;
  if (argv[0] != nullptr) {
    int error = 0;
    status = RunProgram(argv, &error);
    NoteCommandRun();
    // An interrupt while the child ran: it has been passed on and the child
    // has ended; AbortRun finishes the child record as aborted.
    TakeSignals();
    if (status == -1) {
      // A program that cannot start is a failure of its line like any
      // other: on an ignored line ("-", -i, .IGNORE) it is reported and the
      // run goes on, as under -k.
      bool saved = KeepGoing, saved_reported = ErrorReported;
      if (ignore) KeepGoing = true;
      ReportError("%s: %s", argv[0], ErrorText(error));
      KeepGoing = saved;
      if (ignore) ErrorReported = saved_reported;
    }
  }
  ChildDone(status);
  if (last && !CompletionDeferred) UpdateTimeStamp(target);
  return 0;
}

void NoteChild(TargetCell* target, bool ignore) {
  Child.target = target;
  Child.ignore = ignore;
  Child.pending = 0;
  Child.aborted = false;
  CurrentTarget = nullptr;
}

void ChildDone(int status) {
  if (Child.pending == -1) return;
  TargetCell* target = Child.target;
  RemoveTempFiles(target);
  Child.pending = -1;
  HandleCommandStatus(status, Child.ignore, Child.aborted, target);
}

void AbortChild() {
  if (JobCount() > 0) AbortJobs(AbortSignal());
  EnableJobs(false);
  JobServerReleaseAll();
  ProgressEnd();
  if (Child.pending == -1) return;
  // The mark belongs to this child alone: commands run later (the recipe of
  // .ERROR) are handled as ordinary commands.
  Child.aborted = true;
  ChildDone(-1);
  Child.aborted = false;
}

int WaitForChild(int) { return 1; }

int DecodeWaitStatus(int status) {
  int low = status & 0xff;
  // The exit code is read unsigned: exit 200 is code 200.
  if (low == 0) return (status >> 8) & 0xff;
  if (low == 15) return -1;
  return (low & 0x7f) + 0x80;
}

void HandleCommandStatus(int status, bool ignore, bool aborted, TargetCell* target) {
  int code = DecodeWaitStatus(status);
  if (code == 0 || target == nullptr) return;
  if (aborted) {
    if (!IsPrecious(target)) (void)RemoveTargetFile(target->file_name);
    return;
  }
  std::string msg = std::string(ProgramName) + ":  Error code " + std::to_string(code) +
                    ", while making '" + (target->file_name ? target->file_name : "") + "'";
  std::fflush(stdout);
  if (ignore || KeepGoing) {
    // An ignored failure goes on with the next line and is no failure of
    // the run; under -k a real failure skips the rest of the recipe.
    if (!(GlobalAttributes & ATTR_SILENT)) {
      msg += " (Ignored";
      if (KeepGoing) msg += ",Continuing";
      msg += ")";
      std::fprintf(stderr, "%s\n", msg.c_str());
    }
    if (KeepGoing && !ignore) {
      // The target failed: what its recipe left behind is removed as without
      // -k (so that no later run takes it for made), and the targets that
      // need it are not made in this run.
      target->attrs |= ATTR_FAILED_CONTINUING | ATTR_FAILED;
      FailedContinuing = true;
      RemoveFailedTargetFile(target);
    }
    return;
  }
  std::fprintf(stderr, "%s\n", msg.c_str());
  RemoveFailedTargetFile(target);
  // With several commands running the others end first; the engine stops
  // once they have.
  if (JobsEnabled()) {
    StopJobs();
    return;
  }
  AbortRun();
}

void RemoveFailedTargetFile(const TargetCell* target) {
  if (!IsPrecious(target) && RemoveTargetFile(target->file_name) == 0)
    Trace(stderr, "'%s' removed.\n", target->file_name);
}

bool KeepsFileOnFailure(const TargetCell* target) { return IsPrecious(target); }

int RemoveTargetFile(const char* name) {
  bool is_dir = false;
  if (name == nullptr || StatPath(name, nullptr, &is_dir) != 0 || is_dir) return 1;
  return RemovePath(name);
}

void UpdateTimeStamp(TargetCell* target) {
  bool phony = target->attrs & ATTR_PHONY;
  TimeStamp now = GetTimeNow();
  TimeStamp newest = 0;
  if (phony) {
    if (target->prereqs == nullptr) newest = now;
    for (PrereqLink* l = target->prereqs; l != nullptr; l = l->next)
      if (l->cell->time > newest) newest = l->cell->time;
  }
  if (target->attrs & ATTR_FAILED) {
    // A failed make gives no new time stamp: the target stays out of date.
    for (PrereqLink* ml = &target->members; ml != nullptr; ml = ml->next) {
      ml->cell->attrs |= ATTR_FAILED;
      RemoveTempFiles(ml->cell);
      ml->cell->state |= STATE_MADE;
    }
    return;
  }
  for (PrereqLink* ml = &target->members; ml != nullptr; ml = ml->next) {
    TargetCell* m = ml->cell;
    if (m->attrs & ATTR_LIBRARY)
      LibraryHook(m->file_name, nullptr);
    else if (!TouchOnly && (m->attrs & ATTR_LIBRARY_MEMBER))
      LibraryHook(m->library, m->file_name);
    if (phony) {
      m->time = newest;
    } else if (TraceOnly) {
      m->time = now;
    } else {
      LocateTarget(m, -1, 1);
      // A recipe that did not create its file still counts as having made it.
      if (m->time == 0) m->time = GetTimeNow();
    }
    if (TraceOnly) m->state |= STATE_TIME_KNOWN;
    if (Verbosity & VERBOSE_MAKE)
      Trace(stdout, "<<<< Set [%s] time stamp to %ld\n", m->entry->name, StampSeconds(m->time));
    RemoveTempFiles(m);
    m->state |= STATE_MADE;
    m->attrs |= ATTR_UPDATED;
  }

  // Touching removes nothing: under -t .REMOVE would only be touched in its
  // turn, as a file that does not exist.
  if (TouchOnly || std::strcmp(target->entry->name, ".REMOVE") == 0) return;
  SymbolEntry* e = FindSymbol(TargetTable, ".REMOVE", nullptr, nullptr);
  if (e == nullptr || e->cell == nullptr) return;
  TargetCell* remove = e->cell;
  remove->state |= STATE_HAS_RULE;
  ClearPrereqs(remove);
  bool added = false;
  for (PrereqLink* l = target->prereqs; l != nullptr; l = l->next) {
    TargetCell* p = l->cell;
    if ((p->state & STATE_INTERMEDIATE) && (p->state & STATE_MADE) && !(p->attrs & ATTR_PHONY) &&
        !((p->attrs | GlobalAttributes) & ATTR_PRECIOUS)) {
      for (PrereqLink* ml = &p->members; ml != nullptr; ml = ml->next) {
        PrereqLink* link = AddPrereq(remove, ml->cell, false, true);
        link->flags |= LINK_INFERRED;
        ml->cell->state &= static_cast<uint16_t>(~STATE_INTERMEDIATE);
        added = true;
      }
    }
  }
  if (!added) return;
  bool saved_force = ForceUpdate;
  ForceUpdate = false;
  RemakeTarget(remove);
  ForceUpdate = saved_force;
  for (PrereqLink* l = remove->prereqs; l != nullptr; l = l->next) {
    TargetCell* q = l->cell;
    q->state &= static_cast<uint16_t>(~(STATE_MADE | STATE_VISITED | STATE_TIME_KNOWN));
    q->state |= STATE_INTERMEDIATE;
    q->time = 0;
    // The file is gone now: the directory cache must not keep its old time.
    (void)GetFileStamp(q->file_name, nullptr, nullptr, 1);
  }
}
