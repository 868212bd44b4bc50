#include "sys/tempfile.h"

// No temporary files are made yet.
void RemoveTempFiles(TargetCell*) {}
