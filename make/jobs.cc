#include "make/jobs.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "core/config.h"
#include "core/diag.h"
#include "core/settings.h"
#include "core/targets.h"
#include "make/child.h"
#include "make/progress.h"
#include "sys/dircache.h"
#include "sys/jobserver.h"
#include "sys/os.h"
#include "sys/tempfile.h"

namespace {

bool Enabled = false;
bool Stopping = false;
// Jobs in the order they were started; a finished one is removed from the
// middle, which costs at most the number of slots.
std::vector<Job*> Table;
int TokensHeld = 0;
// After an interrupt the commands get this long to end before they are killed.
constexpr auto kAbortGrace = std::chrono::seconds(10);

// Prints what a command wrote, with its echo line first, as one block. The
// output is copied a piece at a time: a command may write a great deal.
void PrintJobOutput(Job* job) {
  if (job->echo.empty() && CaptureEmpty(job->out_fd) && CaptureEmpty(job->err_fd)) {
    (void)CopyCapture(job->out_fd, 1);
    (void)CopyCapture(job->err_fd, 2);
    job->out_fd = job->err_fd = -1;
    return;
  }
  ProgressSuspend();
  std::fflush(stdout);
  if (!job->echo.empty()) WriteStream(1, job->echo);
  (void)CopyCapture(job->out_fd, 1);
  (void)CopyCapture(job->err_fd, 2);
  ProgressResume();
  job->out_fd = job->err_fd = -1;
  job->echo.clear();
}

// Runs fn in the job's directory: the target's file names are relative to
// it, and the walk may be elsewhere when a command ends.
template <typename Fn>
void InJobDir(const Job* job, Fn fn) {
  const char* here = Pwd != nullptr ? Pwd : "";
  bool away = !job->dir.empty() && job->dir != here && ChangeDir(job->dir.c_str()) == 0;
  fn();
  if (away) (void)ChangeDir(here);
}

// The end of a job's command: its output, then its status.
void CommandEnded(Job* job, int status, bool aborted) {
  job->running = false;
  job->child = ChildProcess();
  job->attention = true;
  NoteCommandRun();
  PrintJobOutput(job);
  RemoveTempFiles(job->target);
  // A real failure without -k ends the job: its target is not completed.
  if (DecodeWaitStatus(status) != 0 && !job->ignore && !KeepGoing) job->failed = true;
  InJobDir(job, [&] { HandleCommandStatus(status, job->ignore, aborted, job->target); });
}

// Waits once for any running command; returns false when none runs.
bool WaitOnce(int extra_fd, int timeout_ms, bool aborting) {
  std::vector<ChildProcess> children;
  std::vector<Job*> owners;
  for (Job* j : Table)
    if (j->running) {
      children.push_back(j->child);
      owners.push_back(j);
    }
  if (children.empty() && extra_fd < 0) return false;
  int status = 0;
  int i = WaitForChildren(children.data(), static_cast<int>(children.size()), extra_fd,
                          timeout_ms, &status);
  if (i >= 0) {
    owners[i]->child.pidfd = -1;
    CommandEnded(owners[i], status, aborting);
  }
  return true;
}

void SignalAll(int sig) {
  for (Job* j : Table)
    if (j->running) SignalChild(j->child, true, sig);
}

}  // namespace

int ProcessSlots() {
  // Inside a job server without -P the start-up has already raised
  // MAXPROCESS to the limit, unless the run is sequential.
  int n = MaxProcess;
  return n < 1 ? 1 : n;
}

bool JobsEnabled() { return Enabled; }
void EnableJobs(bool on) { Enabled = on && ProcessSlots() > 1; }
bool JobsStopping() { return Stopping; }
void StopJobs() { Stopping = true; }
int JobCount() { return static_cast<int>(Table.size()); }
const std::vector<Job*>& RunningJobs() { return Table; }

bool TakeJobSlot() {
  if (Stopping || static_cast<int>(Table.size()) >= ProcessSlots()) return false;
  // The first job runs in the slot every process owns; each further one
  // holds a token of the job server, when there is one.
  if (!Table.empty() && JobServerActive()) {
    if (!JobServerTryAcquire()) return false;
    ++TokensHeld;
  }
  return true;
}

Job* NewJob(TargetCell* target) {
  Job* job = new Job;
  job->target = target;
  Table.push_back(job);
  ProgressTargetStarted(target);
  return job;
}

void DropJob(Job* job) {
  for (size_t i = 0; i < Table.size(); ++i)
    if (Table[i] == job) {
      Table.erase(Table.begin() + static_cast<long>(i));
      break;
    }
  if (TokensHeld > 0 && TokensHeld > static_cast<int>(Table.size()) - 1) {
    JobServerRelease();
    --TokensHeld;
  }
  ProgressTargetDone(job->target);
  delete job;
}

bool StartJobCommand(Job* job, char** argv, const char* dir, bool ignore) {
  job->ignore = ignore;
  job->dir = dir != nullptr ? dir : "";
  job->out_fd = CreateCaptureFile();
  job->err_fd = OutputsShareFile() ? -1 : CreateCaptureFile();
  ProcessSetup setup;
  setup.dir = dir;
  setup.out_fd = job->out_fd;
  setup.err_fd = job->err_fd >= 0 ? job->err_fd : job->out_fd;
  // Several commands cannot share the terminal: none of them reads it.
  setup.null_stdin = true;
  setup.own_group = true;
  int error = 0;
  if (StartProcess(argv, setup, &job->child, &error)) {
    job->running = true;
    return true;
  }
  PrintJobOutput(job);
  // A program that cannot start is a failure of its line like any other: on
  // an ignored line it is reported and the run goes on, as under -k.
  bool saved = KeepGoing, saved_reported = ErrorReported;
  if (ignore) KeepGoing = true;
  ReportError("%s: %s", argv[0], ErrorText(error));
  KeepGoing = saved;
  if (ignore) ErrorReported = saved_reported;
  job->attention = true;
  RemoveTempFiles(job->target);
  if (!ignore && !KeepGoing) job->failed = true;
  HandleCommandStatus(-1, ignore, false, job->target);
  return false;
}

bool WaitForJobs(bool want_token) {
  int fd = want_token && !Stopping ? JobServerPollFd() : -1;
  if (!WaitOnce(fd, -1, false)) return false;
  // An interrupt ends the run; AbortJobs passes it on to every command.
  CheckSignals();
  return true;
}

void AbortJobs(int signal) {
  Stopping = true;
  using Clock = std::chrono::steady_clock;
  Clock::time_point deadline = Clock::now() + kAbortGrace;
  bool killed = false;
  if (signal != 0) SignalAll(signal);
  for (;;) {
    bool any = false;
    for (Job* j : Table) any = any || j->running;
    if (!any) break;
    if (int sig = PendingSignal(); sig != 0) {
      ClearPendingSignal();
      signal = sig;
      SignalAll(sig);
    }
    (void)WaitOnce(-1, signal != 0 ? 100 : -1, signal != 0);
    // A command that lets the interrupt pass is ended for good: none
    // outlives vorel.
    if (signal != 0 && !killed && Clock::now() >= deadline) {
      killed = true;
      for (Job* j : Table)
        if (j->running) KillChild(j->child, true);
    }
  }
  for (Job* j : std::vector<Job*>(Table)) {
    TargetCell* t = j->target;
    bool lines_left = j->next_line != nullptr || j->each_next < j->each.size();
    if (!j->ended && lines_left && t != nullptr)
      InJobDir(j, [&] {
        for (PrereqLink* ml = &t->members; ml != nullptr; ml = ml->next)
          if (!KeepsFileOnFailure(t) && !KeepsFileOnFailure(ml->cell))
            (void)RemoveTargetFile(ml->cell->file_name);
      });
    if (t != nullptr) RemoveTempFiles(t);
    DropJob(j);
  }
  JobServerReleaseAll();
  TokensHeld = 0;
  Enabled = false;
}

void ResetJobs() {
  for (Job* j : Table) delete j;
  Table.clear();
  Enabled = Stopping = false;
  TokensHeld = 0;
}
