// The terminal: whether a descriptor is one, how wide it is, and writing to
// it whole. Used by the status line.
#pragma once

#include <cstddef>

/// True when descriptor fd is a terminal.
bool IsTerminal(int fd);
/// The width in columns of the terminal on fd, or 0 when it cannot be told.
int TerminalWidth(int fd);
/// Starts noting SIGWINCH; WindowResized then says whether one came since
/// the last call (and clears the mark).
void WatchWindowSize();
bool WindowResized();
/// Writes all of text to fd, going on after interruptions; errors are
/// dropped (the status line is a courtesy).
void WriteAllTo(int fd, const char* text, size_t length);
/// Blocks every signal in the calling thread, so that the signals vorel acts
/// on are taken by its main thread.
void BlockSignalsInThisThread();
