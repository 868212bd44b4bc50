// Recipe execution.
#pragma once

struct TargetCell;

/// The target whose recipe is being run, or null.
extern TargetCell* CurrentTarget;
/// Set while a recipe line is expanded only to learn its prefixes.
extern bool TrialExpansion;
