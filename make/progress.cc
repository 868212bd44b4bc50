#include "make/progress.h"

// The status line is not drawn yet: every hook is a no-op.

void ProgressStart() {}
void ProgressTargetStarted(const TargetCell*) {}
void ProgressTargetDone(const TargetCell*) {}
void ProgressToGo(int64_t) {}
void ProgressSuspend() {}
void ProgressResume() {}
void ProgressEnd() {}
void ResetProgress() {}
