#include "expand/expand.h"

#include "core/strings.h"

bool ExpandingCondition = false;

// References are not expanded yet: the text is returned as it stands.
char* ExpandText(const char* text) { return DupStr(text ? text : ""); }

void DecodeEscape(char*) {}
