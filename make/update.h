// Target update: deciding and making targets.
#pragma once

struct TargetCell;

/// Set by the driver while it makes a candidate makefile.
extern bool MakingMakefile;

/// Makes .ROOT and everything below it; 0 when done, 1 when a target was
/// out of date under -q.
int MakeRoot();
/// Makes one target in a .SETDIR context (null: the start directory).
/// 0 done, -1 stop.
int MakeTarget(TargetCell* target, TargetCell* context);
