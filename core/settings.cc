/*
 * Defines the run settings as globals and can restore them for another run. Each starting value
 * stands twice, at its definition and in the reset, and the two must agree.
 */
#include "core/settings.h"

#include "core/diag.h"

bool TraceOnly = false;
bool TouchOnly = false;
bool CheckOnly = false;
bool ForceUpdate = false;
bool KeepGoing = false;
bool PrintDump = false;
bool UseStartup = true;
bool NonStdComments = false;
bool IgnoreShebang = false;
uint16_t Verbosity = 0;
char EnvImportWhen = 0;
bool TransitiveClosure = true;
bool TargetKnown = false;
bool EnvImporting = false;
bool ExportMacros = false;
bool MaxProcessGiven = false;

void ResetRunSettings() {
  TraceOnly = TouchOnly = CheckOnly = ForceUpdate = KeepGoing = PrintDump = false;
  UseStartup = true;
  NonStdComments = IgnoreShebang = false;
  Verbosity = 0;
  EnvImportWhen = 0;
  TransitiveClosure = true;
  TargetKnown = EnvImporting = ExportMacros = MaxProcessGiven = false;
  // These two belong to the diagnostics; left set, an earlier failure would count against the next
  // run.
  ErrorReported = false;
  MemoryExhausted = false;
}
