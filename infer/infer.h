// The inference engine: prerequisites and recipes from chains of %-rules.
#pragma once

struct TargetCell;

/// Infers prerequisites and a recipe for a target that has no recipe.
void InferTarget(TargetCell* target);
