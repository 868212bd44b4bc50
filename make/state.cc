#include "make/state.h"

// No state file is kept yet.
void WriteStateFile() {}
