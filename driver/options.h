// The option scan: command-line options, name=value statements and targets.
#pragma once

/// The -f argument, or null.
const char* MakefileArgument();
/// Forgets what the last scan gathered.
void ResetOptionScan();
/// Scans the arguments after argv[0]: options, name=value statements and
/// targets; builds the MFLAGS, MAKEMACROS and MAKETARGETS texts.
void ScanArguments(int argc, char** argv);
/// Defines MAKEMACROS, MAKETARGETS, MFLAGS, % and MAKEFLAGS from the scan.
void DefineDerivedMacros();
/// Prints the usage screen (short form on stderr when to_error) and ends the
/// run through AbortRun.
void PrintUsage(bool to_error);
/// Prints the version screen to standard output.
void PrintVersion();
