/*
 * Keeps the stack of makefiles being read, together with the position that diagnostics show.
 * Openfile pushes a frame and restarts the line count; PopInputFile drops the frame and gives the
 * includer its count back. Both then refresh the include macros and PositionName, which must
 * follow each change of Depth.
 */
#include "reader/input.h"

#include <cstdio>

#include "core/diag.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/symbols.h"
#include "expand/expand.h"
#include "reader/line_reader.h"
#include "sys/os.h"

namespace {
// Frames[0] to Frames[Depth - 1] are open, the last being the one read now.
InputFrame Frames[kMaxIncludeDepth];
int Depth = 0;
}  // namespace

FILE* Openfile(const char* name, bool for_write, bool report) {
  if (name == nullptr || *name == 0) {
    if (report) ReportFatal("Openfile:  NIL filename");
    return nullptr;
  }
  // Fatal even when report is false: the limit is not a failure that a caller can probe for.
  if (Depth >= kMaxIncludeDepth)
    ReportFatal("Too many open files. Max nesting level is %d.", kMaxIncludeDepth);
  if (Depth >= kMaxIncludeDepth) return nullptr;  // only while .ERROR is being made
  FILE* f = nullptr;
  const char* shown = name;
  bool is_stdin = name[0] == '-' && name[1] == 0;
  if (is_stdin) shown = "stdin";
  if (is_stdin) {
    f = stdin;
  } else {
    // A directory opens as a stream that reads as empty; it is no makefile.
    bool is_dir = false;
    if (for_write || StatPath(name, nullptr, &is_dir) != 0 || !is_dir)
      f = std::fopen(name, for_write ? "w" : "r");
  }
  // Traced before the null check so that failed attempts show up as well.
  if (Verbosity & VERBOSE_FILES)
    Trace(stdout, "Openning [%s] for %s%s\n", shown, for_write ? "write" : "read",
          f ? " (success)" : " (fail)");
  if (f == nullptr) {
    if (report) {
      if (for_write)
        ReportFatal("Cannot open file %s for write", name);
      else
        ReportFatal("File %s not found", name);
    }
    return nullptr;
  }
  InputFrame& frame = Frames[Depth];
  frame.file = f;
  frame.name = DupStr(shown);
  frame.saved_line = LineNumber;
  ++Depth;
  LineNumber = 0;
  UpdateIncludeMacros();
  return f;
}

FILE* PopInputFile() {
  if (Depth == 0) return nullptr;
  --Depth;
  InputFrame& frame = Frames[Depth];
  // Standard input is never closed: when it is opened again, reading goes on
  // where it stopped, read-ahead included.
  if (frame.file != stdin) {
    // Read-ahead is looked up by stream pointer, and a later fopen may return the same pointer; a
    // kept entry would then serve bytes of the closed file.
    ForgetStream(frame.file);
    if (Verbosity & VERBOSE_FILES) Trace(stdout, "Closing [%s]\n", frame.name);
    std::fclose(frame.file);
  }
  FreeStr(frame.name);
  frame.name = nullptr;
  frame.file = nullptr;
  UpdateIncludeMacros();
  if (Depth > 0) {
    LineNumber = frame.saved_line;
    return Frames[Depth - 1].file;
  }
  LineNumber = 0;
  return nullptr;
}

const char* CurrentInputName() { return Depth > 0 ? Frames[Depth - 1].name : nullptr; }

int IncludeDepth() { return Depth; }

void UpdateIncludeMacros() {
  // PositionName borrows the frame's string, so after a pop has freed that name it must be set
  // anew.
  PositionName = CurrentInputName();
  char depth[16];
  std::snprintf(depth, sizeof depth, "%d", Depth);
  DefineMacroText("INCDEPTH", depth, MACRO_NO_EXPORT | MACRO_QUIET);
  DefineMacroText("INCFILENAME", Depth > 0 ? Frames[Depth - 1].name : "",
                  MACRO_NO_EXPORT | MACRO_QUIET);
}

FILE* OpenFileNamedBy(const char* macro_name, char** name_out, FILE* (*open)(const char*)) {
  SymbolEntry* macro = GetSymbol(macro_name, MacroTable, false);
  char* value = macro != nullptr ? ExpandText(macro->value) : nullptr;
  char* tried = nullptr;
  FILE* f = nullptr;
  if (macro != nullptr && (macro->flags & MACRO_PRECIOUS)) {
    tried = DupStr(value);
    f = open(tried);
  }
  if (f == nullptr) {
    FreeStr(tried);
    tried = ExpandText(GetEnv(macro_name));
    f = open(tried);
  }
  // Also reached by a precious value that failed above, so name_out then ends up with the macro's
  // value, not the environment's.
  if (f == nullptr && macro != nullptr) {
    FreeStr(tried);
    tried = DupStr(value);
    f = open(tried);
  }
  FreeStr(value);
  *name_out = tried;
  return f;
}

void CloseAllInput() {
  while (IncludeDepth() > 0) PopInputFile();
  // Needed when the stack was already empty, as no pop has then reset the line.
  LineNumber = 0;
}
