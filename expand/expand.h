// The expansion engine: macro references, brace lists, escapes.
#pragma once

/// Set while a conditional expression is expanded: references then do not
/// mark macros as referenced.
extern bool ExpandingCondition;

/// Expands text; a null text gives an empty string. Returns a new string
/// owned by the caller; text is not modified.
char* ExpandText(const char* text);
/// Expands the text [start, end); a null start gives an empty string.
/// Returns a new string owned by the caller; the text is not modified.
char* ExpandSpan(const char* start, const char* end);
/// Expands the word that starts at cursor and points *end at the blank, tab,
/// newline or terminating NUL that ended it. With evaluate clear, macro
/// references are not looked up: each yields the text between its brackets.
/// Returns a new string owned by the caller.
char* ExpandWord(const char* cursor, const char** end, bool evaluate);
/// The value of the reference whose text starts just after a dollar sign;
/// *end is set just past the reference. Returns a new string owned by the
/// caller.
char* ExpandReference(const char* text, const char** end, bool evaluate);
/// Scans from text, counting parentheses and curly brackets, for the first
/// closer outside any bracket opened on the way; with closer 0, for the
/// position just after the brackets opened at text are closed again. Returns
/// the terminating NUL when there is none. Points into text; no allocation.
const char* FindCloser(const char* text, char closer);
/// FindCloser that also tells whether the closer (or the closing bracket)
/// was found before the end of the text.
const char* FindCloser(const char* text, char closer, bool* found);
/// Replaces the escape sequence that starts at position (the escape
/// character) by the byte it stands for, in place.
void DecodeEscape(char* position);
/// Decodes every escape sequence of text in place, in one pass.
void DecodeEscapes(char* text);
/// Scans a brace group from just after its opening curly bracket; returns
/// the closing bracket, or null when the group is unbalanced. Points into
/// text; no allocation.
const char* ScanBraceGroup(const char* text);
/// Every concatenation of a word of a with a word of b, in order, joined by
/// single blanks; a word of two double quotes is an empty word. When either
/// text is empty the result is a followed by b. Returns a new string owned
/// by the caller; a and b are freed.
char* CrossWords(char* a, char* b);
/// The end of the word that starts at cursor, scanned as ExpandWord scans it
/// but without expanding anything. Points into the text.
const char* SkipWord(const char* cursor);
/// The end of the reference whose text starts just after a dollar sign, as
/// ExpandReference finds it without evaluating. Points into the text.
const char* SkipReference(const char* text);

/// Clears the expansion flags a run may leave set.
void ResetExpansion();
