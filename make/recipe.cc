#include "make/recipe.h"

TargetCell* CurrentTarget = nullptr;
bool TrialExpansion = false;
