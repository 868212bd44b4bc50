// A watch on the file that captures a command's output: a command that
// never stops writing must not fill the disk.
#pragma once

#include <cstdint>
#include <cstdio>

/// Watches file while a command writes to it. Once it holds more than limit
/// bytes, message is written to the error stream and every process but this
/// one that has the file open is killed. One watch at a time; the file may
/// be closed and reopened meanwhile, as long as it stays the same file.
void StartCaptureWatch(FILE* file, uint64_t limit, const char* message);
/// Ends the watch; true when the limit was passed.
bool StopCaptureWatch();
