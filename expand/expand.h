// The expansion engine: macro references, brace lists, escapes.
#pragma once

/// Set while a conditional expression is expanded: references then do not
/// mark macros as referenced.
extern bool ExpandingCondition;

/// Expands text; a null text gives an empty string. Returns a new string
/// owned by the caller; text is not modified.
char* ExpandText(const char* text);
/// Replaces the escape sequence that starts at position (the escape
/// character) by the byte it stands for, in place.
void DecodeEscape(char* position);
