#include "make/child.h"

// Commands are not run yet: there is never a child to end.
void AbortChild() {}
