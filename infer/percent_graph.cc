#include "infer/percent_graph.h"

// No %-rules are matched yet.
void RegisterPercentTarget(const char*) {}
void CheckInferenceGraph() {}
