#include "core/diag.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "core/settings.h"
#include "core/strings.h"
#include "core/targets.h"

const char* ProgramName = "vorel";
bool WarningsEnabled = true;
bool Quitting = false;
bool ErrorReported = false;
bool MemoryExhausted = false;
const char* PositionName = nullptr;
int32_t LineNumber = 0;

namespace {

ExitSeam CurrentExitSeam = nullptr;
OutputHook BeforeOutput = nullptr;
OutputHook AfterOutput = nullptr;
OutputHook AtEnd = nullptr;
RunEndHook AbortHook = nullptr;
RunEndHook FinishHook = nullptr;
RunEndHook ExitHook = nullptr;

[[noreturn]] void ExitNow(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  if (ExitHook != nullptr) ExitHook();
  if (CurrentExitSeam != nullptr) CurrentExitSeam(status);
  // Nothing is torn down at exit: the tables of a large makefile would take
  // longer to free than the run took to build them. Open streams are
  // flushed all the same.
  std::fflush(nullptr);
  std::_Exit(status);
}

enum class Mode { kError, kWarning };

void PrintMessage(Mode mode, const char* format, va_list ap) {
  bool warning_shown = WarningsEnabled && !(GlobalAttributes & ATTR_SILENT);
  if (mode == Mode::kWarning && !warning_shown) return;
  if (BeforeOutput != nullptr) BeforeOutput();
  std::fflush(stdout);
  // Printed piece by piece: nothing is allocated, for "No more memory".
  std::fprintf(stderr, "%s:  ", ProgramName);
  if (PositionName != nullptr) std::fprintf(stderr, "%s:  line %d:  ", PositionName, LineNumber);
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
  if (PositionName != nullptr)
    return FormatStr("%s:  %s:  line %d:  Error -- ", ProgramName, PositionName,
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

void Trace(FILE* stream, const char* format, ...) {
  BeginOutput();
  if (stream != stdout) std::fflush(stdout);
  std::fprintf(stream, "%s:  ", ProgramName);
  va_list ap;
  va_start(ap, format);
  std::vfprintf(stream, format, ap);
  va_end(ap);
  EndOutput();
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
  if (AbortHook != nullptr) AbortHook();
  Finish(255);
}

void Finish(int status) {
  if (AtEnd != nullptr) AtEnd();
  if (FinishHook != nullptr) FinishHook();
  ExitNow(status);
}

void SetRunEndHooks(RunEndHook on_abort, RunEndHook on_finish, RunEndHook on_exit) {
  AbortHook = on_abort;
  FinishHook = on_finish;
  ExitHook = on_exit;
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

void ResetDiagnostics() {
  ProgramName = "vorel";
  WarningsEnabled = true;
  Quitting = false;
  ErrorReported = false;
  MemoryExhausted = false;
  PositionName = nullptr;
  LineNumber = 0;
  SetOutputHooks(nullptr, nullptr, nullptr);
  SetRunEndHooks(nullptr, nullptr, nullptr);
}
