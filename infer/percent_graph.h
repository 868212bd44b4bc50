// The %-rule graph: registered %-targets, their matchers and the cycle check.
#pragma once

/// Checks the inference graph for cycles (fatal when there is one).
void CheckInferenceGraph();
