// File time stamps.
#pragma once

#include <cstdint>

#include "core/targets.h"

/// Whether file times come from the directory cache (.DIRCACHE, -d).
bool DirCacheOn();
/// Time of a file (or of a library member) in nanoseconds since the epoch,
/// 0 when absent. refresh asks the directory cache to read the entry afresh.
TimeStamp GetFileStamp(const char* name, const char* library, char** symbol, int16_t refresh);
/// Sets the file's (or member's) time to now, at full resolution; 0 on
/// success, -1 otherwise.
int16_t TouchFile(const char* name, const char* library, char** symbol);
/// The current time, on the clock the file system stamps files with.
TimeStamp GetTimeNow();
/// Time of a library member: the library's time.
TimeStamp GetMemberStamp(const char* member, const char* library);
/// Touches a library member (the library).
int16_t TouchMember(const char* member, const char* library);
/// Called when a library or a library member has been made; does nothing.
void LibraryHook(const char* library, const char* member);
/// Clears the once-per-run member warnings (for tests that run twice).
void ResetFileTimeWarnings();
