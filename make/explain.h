// The reasons a target is remade, in words, for -vw.
#pragma once

struct TargetCell;

/// Prints "<program>:  Remaking [name]: reason; reason" on standard output
/// for a target found out of date: .PHONY, a missing file, -W on it, -u,
/// a recipe that differs from the state file's record, or the prerequisites
/// newer than it. recipe_changed is what the state file check answered.
void ExplainRemake(const TargetCell* cell, bool recipe_changed);
