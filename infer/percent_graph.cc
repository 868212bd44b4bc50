#include "infer/percent_graph.h"

// No %-rules are registered yet, so there is nothing to check.
void CheckInferenceGraph() {}
