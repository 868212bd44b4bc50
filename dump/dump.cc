#include "dump/dump.h"

#include "driver/diag.h"

// The printout is not built yet.
void DumpMakefile() { ReportWarning("The makefile dump is not available in this build"); }
