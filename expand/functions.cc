#include "expand/functions.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/config.h"
#include "core/diag.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/symbols.h"
#include "core/targets.h"
#include "expand/expand.h"
#include "expand/modifiers.h"
#include "expand/text_buffer.h"
#include "make/recipe.h"
#include "reader/macro_stmt.h"
#include "sys/capture_watch.h"
#include "sys/os.h"
#include "sys/stdio_redirect.h"
#include "sys/tempfile.h"

namespace {

// From p, the first character that is stop or the end of the text; macro
// references are stepped over whole, so a comma or blank inside one does not
// count.
const char* SkipOutsideReferences(const char* p, char stop) {
  while (*p != 0 && *p != stop) {
    if (*p == '$') {
      p = SkipReference(p + 1);
    } else {
      ++p;
    }
  }
  return p;
}

const char* TargetName(const char* none) {
  if (CurrentTarget != nullptr && CurrentTarget->entry != nullptr)
    return CurrentTarget->entry->name;
  return none;
}

// One part of the function word, [start, end) in the caller's text; absent
// when start is null.
struct WordPart {
  const char* start = nullptr;
  const char* end = nullptr;
  bool present() const { return start != nullptr; }
  bool filled() const { return start != end; }
};

// The function word taken apart: name, arg1 and arg2 (absent when the word
// has no comma for them). The parts point into the word; nothing is copied.
struct FunctionWord {
  std::string_view name;
  WordPart arg1;
  WordPart arg2;
};

// From p, the first character before end that is stop, or end.
const char* SkipOutsideReferences(const char* p, const char* end, char stop) {
  while (p < end && *p != stop) p = *p == '$' ? SkipReference(p + 1) : p + 1;
  return p < end ? p : end;
}

void SplitWord(FunctionWord& f, const char* start, const char* end) {
  const char* comma = SkipOutsideReferences(start, end, ',');
  f.name = std::string_view(start, static_cast<size_t>(comma - start));
  if (comma == end) return;
  // arg2 runs to the end of the word and may hold further commas.
  const char* second = SkipOutsideReferences(comma + 1, end, ',');
  f.arg1 = WordPart{comma + 1, second};
  if (second == end) return;
  f.arg2 = WordPart{second + 1, end};
}

// eq, !eq, null, !null: the first part of text when the test holds, else
// the second part. Only a blank (not a tab) separates the parts.
char* Choose(bool holds, const char* text) {
  text += std::strspn(text, " \t\n");
  const char* blank = SkipOutsideReferences(text, ' ');
  if (holds) return ExpandSpan(text, blank);
  if (*blank == 0) return NewStr(0);
  const char* second = blank + 1;
  second += std::strspn(second, " \t\n");
  return ExpandText(second);
}

char* Compare(const FunctionWord& f, const char* text, bool against_empty, bool negate) {
  char* a = ExpandSpan(f.arg1.start, f.arg1.end);
  char* b = against_empty ? NewStr(0) : ExpandSpan(f.arg2.start, f.arg2.end);
  bool equal = std::strcmp(a, b) == 0;
  FreeStr(a);
  FreeStr(b);
  return Choose(equal != negate, text);
}

char* Sort(const char* text) {
  char* expanded = ExpandText(text);
  std::vector<std::string_view> words;
  const char* p = expanded;
  for (;;) {
    p += std::strspn(p, " \t\n");
    if (*p == 0) break;
    size_t n = std::strcspn(p, " \t\n");
    words.emplace_back(p, n);
    p += n;
  }
  std::sort(words.begin(), words.end());
  TextBuffer out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i != 0) out.Push(' ');
    out.Append(words[i].data(), words[i].size());
  }
  FreeStr(expanded);
  return out.Take();
}

char* Subst(const FunctionWord& f, const char* text) {
  char* old_text = ExpandSpan(f.arg1.start, f.arg1.end);
  char* new_text = ExpandSpan(f.arg2.start, f.arg2.end);
  char* r = SubstituteText(ExpandText(text), old_text, new_text, true, false);
  FreeStr(old_text);
  FreeStr(new_text);
  return r;
}

char* Assign(const char* text) {
  char* line = DupStr(text);
  int done = TryMacroStatement(line, MACRO_FORCE | MACRO_QUIET);
  FreeStr(line);
  if (done) return DupStr(LastMacroName != nullptr ? LastMacroName : "");
  ReportError("Dynamic macro assignment failed, while making [%s]\n", TargetName("NIL"));
  return NewStr(0);
}

char* MakeTemp(const FunctionWord& f, const char* text) {
  // A trial writes no file. For the state file's sum the text stands in
  // for the name, so that a changed inline text is a changed recipe.
  if (TrialExpansion) return SummingRecipe ? ExpandText(text) : NewStr(0);
  const char* who = TargetName("makefile text");
  FILE* file = nullptr;
  char* name = nullptr;
  if (f.arg1.present() && f.arg1.filled()) {
    // A name is drawn and dropped: it moves the counter on and sets TMPFILE,
    // which the file named here then replaces.
    char* dropped = nullptr;
    (void)MakeTempName("", false, &dropped);
    FreeStr(dropped);
    name = ExpandSpan(f.arg1.start, f.arg1.end);
    if (*name != 0) {
      file = OpenForWriting(name);
      if (file == nullptr) {
        ReportFatal("Cannot open temp file `%s' while processing `%s'", name, who);
        FreeStr(name);
        return NewStr(0);
      }
      DefineMacroText("TMPFILE", name, MACRO_QUIET | MACRO_FINAL);
      RegisterTempFile(CurrentTarget, file, name);
    } else {
      FreeStr(name);
      name = nullptr;
    }
  }
  if (file == nullptr) {
    file = OpenGroupFile("", CurrentTarget, &name);
    if (file == nullptr) {  // fatal, returning only while .ERROR is made
      FreeStr(name);
      return NewStr(0);
    }
  }

  char* body = ExpandText(text + std::strspn(text, " \t\n"));
  // The lines of the text lose the blanks and tabs they begin with.
  char* w = body;
  for (const char* r = body; *r != 0;) {
    *w++ = *r;
    if (*r++ == '\n') r += std::strspn(r, " \t");
  }
  *w = 0;
  WriteGroupLine(body, false, file, who, false, true);
  FreeStr(body);
  CloseGroupFile(CurrentTarget, file);

  if (f.arg2.present() && f.arg2.filled()) {
    FreeStr(name);
    return ExpandSpan(f.arg2.start, f.arg2.end);
  }
  return name;
}

// The capture of $(shell): one file for the outermost call and every call
// nested inside its command.
int ShellNesting = 0;
char* CaptureName = nullptr;
FILE* CaptureFile = nullptr;

constexpr int kMaxCaptureTries = 10001;  // the names repeat after 10,000
constexpr int kCaptureLimitMiB = 256;    // the most output a $(shell) may give

FILE* CreateCaptureFile(char** name_out) {
  char* name = nullptr;
  FILE* file = nullptr;
  for (int tries = 0; tries < kMaxCaptureTries && file == nullptr; ++tries) {
    FreeStr(name);
    name = TempName(nullptr, "mk");
    if (name == nullptr) break;
    bool taken = false;
    file = CreatePrivateFile(name, &taken);
    if (file == nullptr && !taken) break;
  }
  *name_out = name;
  return file;
}

// The captured output: its lines joined by single blanks, empty lines
// dropped. A line longer than the read buffer comes in several pieces, which
// are joined without a blank.
char* ReadCapture(FILE* file) {
  size_t size = MaxLineLength > 512 ? static_cast<size_t>(MaxLineLength) : 512;
  char* buffer = static_cast<char*>(AllocMem(size));
  TextBuffer out;
  bool line_start = true;
  std::rewind(file);
  while (std::fgets(buffer, static_cast<int>(size), file) != nullptr) {
    size_t n = std::strlen(buffer);
    bool line_end = n != 0 && buffer[n - 1] == '\n';
    if (line_end) buffer[--n] = 0;
    if (line_start && n != 0 && !out.empty()) out.Push(' ');
    out.Append(buffer, n);
    line_start = line_end;
  }
  FreeStr(buffer);
  return out.Take();
}

char* RunShell(const FunctionWord& f, const char* text) {
  if (TrialExpansion) return NewStr(0);

  // A target of its own for the command, made for this call only.
  SymbolEntry entry;
  entry.name = DupStr("Shell escape");
  HashName(entry.name, &entry.hash);
  TargetCell cell;
  cell.entry = &entry;
  cell.members.cell = &cell;
  cell.recipe = AddRecipeLine(text, nullptr, false, false);
  cell.state = STATE_HAS_RULE | STATE_NO_RECIPE_NEEDED;
  cell.attrs = ATTR_SILENT | ATTR_PHONY;
  cell.file_name = entry.name;

  bool nested = ShellNesting > 0;
  if (!nested) {
    CaptureFile = CreateCaptureFile(&CaptureName);
    if (CaptureFile == nullptr || RedirectStdout(CaptureFile) != 0) {
      ReportFatal("Cannot open temp file `%s' while processing `%s'",
                  CaptureName != nullptr ? CaptureName : "", "Shell escape");
      if (CaptureFile != nullptr) std::fclose(CaptureFile);
      CaptureFile = nullptr;
      FreeStr(CaptureName);
      CaptureName = nullptr;
      FreeRecipe(cell.recipe);
      FreeStr(entry.name);
      return NewStr(0);
    }
  }

  // A command that never stops writing must not fill the disk: past this
  // much output it is stopped, and the run ends.
  if (!nested) {
    char* prefix = ErrorPrefix();
    char* message = FormatStr("%sOutput of $(shell) passed %d MiB, command stopped\n", prefix,
                              kCaptureLimitMiB);
    StartCaptureWatch(CaptureFile, uint64_t{kCaptureLimitMiB} << 20, message);
    FreeStr(message);
    FreeStr(prefix);
  }

  // The command runs even under -n, and only -vt of the -v letters stays.
  bool saved_trace = TraceOnly;
  uint16_t saved_verbosity = Verbosity;
  TraceOnly = false;
  Verbosity &= VERBOSE_TEMP;
  TargetCell* saved_target = CurrentTarget;
  ++ShellNesting;
  (void)RunRecipe(&cell);
  RemoveTempFiles(&cell);
  --ShellNesting;
  // The recipe runner leaves its target current; that one ends here.
  CurrentTarget = saved_target;
  TraceOnly = saved_trace;
  Verbosity = saved_verbosity;

  std::fflush(stdout);
  // No capture file is left when a nested call could not reopen it and the
  // fatal error returned (while .ERROR is made): the output is lost.
  // Output past the limit is not read: the run ends below.
  bool passed = !nested && StopCaptureWatch();
  char* result = CaptureFile != nullptr && !passed ? ReadCapture(CaptureFile) : NewStr(0);
  if (CaptureFile != nullptr) std::fclose(CaptureFile);
  CaptureFile = nullptr;
  if (nested) {
    // The enclosing command writes to the capture file next, from its start.
    CaptureFile = OpenForUpdate(CaptureName);
    if (CaptureFile == nullptr || RedirectStdout(CaptureFile) != 0)
      ReportFatal("Cannot open temp file `%s' while processing `%s'", CaptureName, "Shell escape");
  } else {
    RestoreStdout();
    (void)RemovePath(CaptureName);
    FreeStr(CaptureName);
    CaptureName = nullptr;
    // The failure of the stopped command ends the run, unless failures are
    // ignored: then the run ends here, its error already told.
    if (passed) AbortRun();
  }

  FreeRecipe(cell.recipe);
  FreeStr(entry.name);
  if (f.arg1.present()) {
    char* again = ExpandText(result);
    FreeStr(result);
    result = again;
  }
  return result;
}

bool Named(std::string_view name, std::string_view candidate) {
  return name.substr(0, candidate.size()) == candidate;
}

}  // namespace

void AbandonShellCapture() {
  (void)StopCaptureWatch();
  if (CaptureName == nullptr) return;
  RestoreStdout();
  if (CaptureFile != nullptr) std::fclose(CaptureFile);
  CaptureFile = nullptr;
  (void)RemovePath(CaptureName);
  FreeStr(CaptureName);
  CaptureName = nullptr;
  ShellNesting = 0;
}

char* CallFunction(const char* call) {
  const char* word_end = SkipWord(call);
  const char* text = word_end;  // starts with the blank that ended the word
  FunctionWord f;
  SplitWord(f, call, word_end);
  std::string_view name = f.name;

  switch (name.empty() ? 0 : name[0]) {
    case '!':
      if (Named(name, "!null")) return Compare(f, text, true, true);
      if (Named(name, "!eq")) return Compare(f, text, false, true);
      return NewStr(0);
    case 'a':
      if (Named(name, "assign")) return Assign(text);
      return NewStr(0);
    case 'e':
      if (Named(name, "eq")) return Compare(f, text, false, false);
      return NewStr(0);
    case 'm':
      if (Named(name, "mktmp")) return MakeTemp(f, text);
      return NewStr(0);
    case 'n':
      if (Named(name, "null")) return Compare(f, text, true, false);
      return NewStr(0);  // nil, and any other n name: nothing, text unexpanded
    case 's':
      if (Named(name, "sort")) return Sort(text);
      if (Named(name, "shell")) return RunShell(f, text);
      if (Named(name, "strip")) return DecorateWords(ExpandText(text), " ", 't', false);
      if (Named(name, "subst")) return Subst(f, text);
      return NewStr(0);
    default:
      ReportWarning("Function '%.*s' not implemented at this time", static_cast<int>(name.size()),
                    name.data());
      return NewStr(0);
  }
}
