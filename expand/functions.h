// The built-in macro functions: $(name,arg1,arg2 text).
#pragma once

/// Runs the function call whose text (everything between the brackets) is
/// given. Returns a new string owned by the caller, never null.
char* CallFunction(const char* call);
