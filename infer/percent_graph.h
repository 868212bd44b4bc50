// The %-rule graph: registered %-targets, their matchers and the cycle check.
#pragma once

/// Compiles a %-target's name and registers its matcher.
void RegisterPercentTarget(const char* name);
/// Checks the inference graph for cycles (fatal when there is one).
void CheckInferenceGraph();
