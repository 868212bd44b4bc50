#include "driver/diag.h"

#include <cstdarg>
#include <cstdio>

#include "core/strings.h"
#include "core/symbols.h"
#include "core/targets.h"
#include "driver/config.h"
#include "driver/input.h"
#include "driver/options.h"
#include "expand/functions.h"
#include "make/child.h"
#include "make/recipe.h"
#include "make/state.h"
#include "make/update.h"
#include "sys/console.h"
#include "sys/jobserver.h"
#include "sys/os.h"
#include "sys/tempfile.h"

const char* ProgramName = "vorel";
bool WarningsEnabled = true;
bool Quitting = false;
bool ErrorReported = false;
bool MemoryExhausted = false;

namespace {

ExitSeam CurrentExitSeam = nullptr;
OutputHook BeforeOutput = nullptr;
OutputHook AfterOutput = nullptr;
OutputHook AtEnd = nullptr;

[[noreturn]] void ExitNow(int status) {
  // Tokens taken from a pool go back on every way out, or the makes that
  // share it lose those slots for good.
  JobServerReleaseAll();
  std::fflush(stdout);
  std::fflush(stderr);
  CloseConsoleCopy();
  if (CurrentExitSeam != nullptr) CurrentExitSeam(status);
  ExitProcess(status);
}

enum class Mode { kError, kWarning };

void PrintMessage(Mode mode, const char* format, va_list ap) {
  bool warning_shown = WarningsEnabled && !(GlobalAttributes & ATTR_SILENT);
  if (mode == Mode::kWarning && !warning_shown) return;
  if (BeforeOutput != nullptr) BeforeOutput();
  std::fflush(stdout);
  // Printed piece by piece: nothing is allocated, for "No more memory".
  std::fprintf(stderr, "%s:  ", ProgramName);
  if (const char* input = CurrentInputName(); input != nullptr)
    std::fprintf(stderr, "%s:  line %d:  ", input, LineNumber);
  std::fputs(mode == Mode::kError ? "Error -- " : "Warning -- ", stderr);
  std::vfprintf(stderr, format, ap);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  if (AfterOutput != nullptr) AfterOutput();
  if (mode == Mode::kError) ErrorReported = true;
  if (mode == Mode::kError && !KeepGoing) AbortRun();
}

}  // namespace

char* ErrorPrefix() {
  // The same beginning as PrintMessage gives an error.
  if (const char* input = CurrentInputName(); input != nullptr)
    return FormatStr("%s:  %s:  line %d:  Error -- ", ProgramName, input,
                     static_cast<int>(LineNumber));
  return FormatStr("%s:  Error -- ", ProgramName);
}

void ReportFatal(const char* format, ...) {
  KeepGoing = false;
  va_list ap;
  va_start(ap, format);
  PrintMessage(Mode::kError, format, ap);
  va_end(ap);
}

void ReportError(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  PrintMessage(Mode::kError, format, ap);
  va_end(ap);
}

void ReportWarning(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  PrintMessage(Mode::kWarning, format, ap);
  va_end(ap);
}

void NoMoreMemory() {
  // Nothing can be counted on to allocate once memory has run out: a second
  // failure, while the first is reported or the run ends, stops at once.
  if (MemoryExhausted) ExitNow(255);
  MemoryExhausted = true;
  ReportFatal("No more memory");
  // Reached only while .ERROR is being made; the caller cannot go on
  // without its memory, so the run ends here.
  Finish(255);
}

void AbortRun() {
  if (Quitting) return;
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
  Finish(255);
}

void Finish(int status) {
  if (AtEnd != nullptr) AtEnd();
  WriteStateFile();
  RemoveAllTempFiles(nullptr);
  ExitNow(status);
}

void SetExitSeam(ExitSeam seam) { CurrentExitSeam = seam; }

void SetOutputHooks(OutputHook before, OutputHook after, OutputHook at_end) {
  BeforeOutput = before;
  AfterOutput = after;
  AtEnd = at_end;
}

void BeginOutput() {
  if (BeforeOutput != nullptr) BeforeOutput();
}

void EndOutput() {
  if (AfterOutput != nullptr) AfterOutput();
}
