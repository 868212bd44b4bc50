#include "reader/conditional.h"

int16_t IfDepth = 0;
