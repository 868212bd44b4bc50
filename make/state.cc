#include "make/state.h"

// No state file is kept yet.
void ReadStateFile() {}
int StateChanged(TargetCell*, RecipeLine**, int) { return 0; }
void WriteStateFile() {}
