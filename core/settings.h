// Run settings set by the command line (the option scan fills them in).
#pragma once

#include <cstdint>

extern bool TraceOnly;          // -n, -w: print commands, do not run them
extern bool TouchOnly;          // -t: touch targets instead of running recipes
extern bool CheckOnly;          // -q: only decide whether targets are up to date
extern bool ForceUpdate;        // -u: every target is out of date
extern bool KeepGoing;          // -k: an error does not stop the run
extern bool PrintDump;          // -p: print the makefile dump after reading
extern bool UseStartup;         // cleared by -r: read the start-up file
extern bool NonStdComments;     // -c: comment rule for recipe lines
extern bool IgnoreShebang;      // -X: a "#!" first line is not run
extern uint16_t Verbosity;      // -v letters, VERBOSE_* bits
extern char EnvImportWhen;      // 'E' or 'e': when the environment is imported
extern bool TransitiveClosure;  // cleared by -T: inference may chain %-rules
extern bool TargetKnown;        // a target to make exists
extern bool EnvImporting;       // set only while the environment is parsed
extern bool ExportMacros;       // -x: export macros before making
extern bool MaxProcessGiven;    // -P (or -j) given: its count wins over later definitions

inline constexpr uint16_t VERBOSE_TEMP = 0x01;   // t: keep temporary files
inline constexpr uint16_t VERBOSE_DIRS = 0x02;   // d: directory changes
inline constexpr uint16_t VERBOSE_CACHE = 0x04;  // c: directory cache
inline constexpr uint16_t VERBOSE_INFER = 0x08;  // i: inference
inline constexpr uint16_t VERBOSE_MAKE = 0x10;   // m: making of targets
inline constexpr uint16_t VERBOSE_FILES = 0x20;  // f: opening and closing files
inline constexpr uint16_t VERBOSE_WHY = 0x40;    // w: why each remade target is remade

/// Sets every run setting to its initial value.
void ResetRunSettings();
