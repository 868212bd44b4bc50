// Conditional directives: .IF, .ELIF, .ELSE, .END.
#pragma once

#include <cstdint>

/// The number of open .IF levels.
extern int16_t IfDepth;
