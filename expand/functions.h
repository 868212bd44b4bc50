// The built-in macro functions: $(name,arg1,arg2 text).
#pragma once

/// Runs the function call whose text (everything between the brackets) is
/// given. Returns a new string owned by the caller, never null.
char* CallFunction(const char* call);
/// Ends a $(shell) capture that a failing command cut short: puts the
/// standard output back and removes the capture file. Does nothing when no
/// capture is open.
void AbandonShellCapture();
