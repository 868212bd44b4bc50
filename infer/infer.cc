#include "infer/infer.h"

// Inference is not built yet: targets keep what the makefile gave them.
void InferTarget(TargetCell*) {}
