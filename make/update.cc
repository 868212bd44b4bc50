#include "make/update.h"

#include "driver/diag.h"

bool MakingMakefile = false;

// The make engine is not built yet; a run that reaches it says so.
int MakeRoot() {
  ReportFatal("Making targets is not available in this build");
  return 0;
}

int MakeTarget(TargetCell*, TargetCell*) { return 0; }
