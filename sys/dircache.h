// The directory cache: file times from one listing per directory.
#pragma once

#include <cstdint>

#include "core/targets.h"

/// Time of name from the cache, 0 when the cache holds none. refresh reads
/// the entry afresh.
TimeStamp CachedFileStamp(const char* name, int16_t refresh);
