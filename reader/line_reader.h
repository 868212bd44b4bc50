// The line reader: turns the physical lines of a makefile into logical lines
// (continuations joined, comments cut, conditional branches dropped), or
// hands out the in-memory lines when there is no file.
#pragma once

#include <cstdint>
#include <cstdio>

inline constexpr int DIRECTIVE_IF = 1;     // .IF
inline constexpr int DIRECTIVE_ELSE = 2;   // .ELSE
inline constexpr int DIRECTIVE_END = 3;    // .END and .ENDIF
inline constexpr int DIRECTIVE_ELIF = 10;  // .ELIF

/// Set while the lines of a branch that is not taken are read and dropped.
extern int16_t SkippingLines;
/// Set when a comment ended in backslash-newline: the next physical line
/// belongs to the comment.
extern int16_t CommentContinued;
/// Request (from .EXIT): the next read reports the end of the input.
extern int16_t IgnoreRemainder;
/// Index of the next entry of InMemoryLines.
extern int InMemoryPosition;

/// Reads the next logical line into buffer (which must be LineBuffer, of
/// MaxLineLength bytes) from stream, or from InMemoryLines when stream is
/// null. Returns 1 at end of input, 0 when buffer holds a line (without its
/// final newline). The stream is read ahead in blocks: nothing else may read
/// it, and it must be given up with ForgetStream (PopInputFile does so).
int ReadLogicalLine(char* buffer, FILE* stream);
/// Drops the read-ahead of a stream that is being closed.
void ForgetStream(FILE* stream);
/// Cuts the comment off a chunk that ends at *end (its NUL). Returns the
/// position of the "#" where it was cut (now a NUL), or null when nothing was
/// cut; *end moves one place left for each escape character removed. Runs the
/// command of a "#!" first line; when that replaced LineBuffer, the chunk is
/// gone and the caller starts over in the new buffer.
char* CutComment(char* chunk, char** end, bool is_recipe);
/// DIRECTIVE_* code of a word such as ".IF", or 0.
int ClassifyDirective(const char* word);
/// Puts the reader state back to its start (for a second run in one process).
void ResetLineReader();
