#include "make/progress.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/diag.h"
#include "core/settings.h"
#include "core/symbols.h"
#include "core/targets.h"
#include "sys/os.h"
#include "sys/terminal.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStatusFd = 2;
// Quick runs never show the line; a long one is redrawn a few times a second.
constexpr auto kFirstDrawing = std::chrono::milliseconds(1000);
constexpr auto kRedrawEvery = std::chrono::milliseconds(250);

// Everything below is guarded by Lock: the drawing thread and the engine
// both touch it.
std::mutex Lock;
std::condition_variable Wake;
std::thread Drawer;
bool Enabled = false;
bool Stopping = false;
int Suspended = 0;          // nesting of ProgressSuspend
bool Drawn = false;         // the line is on the screen now
int Width = 80;
Clock::time_point Started;
int64_t Made = 0;
int64_t ToGo = -1;          // -1 until the engine has said
std::vector<const TargetCell*> Running;  // in the order they started

bool IsOff(const char* value) {
  if (value == nullptr) return false;
  while (*value == ' ' || *value == '\t') ++value;
  return std::strcmp(value, "no") == 0 || std::strcmp(value, "off") == 0 ||
         std::strcmp(value, "0") == 0 || std::strcmp(value, "n") == 0;
}

const char* ShownName(const TargetCell* t) {
  if (t->file_name != nullptr) {
    const char* slash = std::strrchr(t->file_name, '/');
    return slash != nullptr && slash[1] != 0 ? slash + 1 : t->file_name;
  }
  return t->entry != nullptr && t->entry->name != nullptr ? t->entry->name : "?";
}

// The line's text, never wider than the terminal less one column (a line
// that fills the last column wraps on some terminals).
std::string StatusText() {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - Started).count();
  char tail[64];
  std::string counts = std::string(ProgramName) + ": " + std::to_string(Made) + " made, " +
                       std::to_string(Running.size()) + " running";
  std::string after;
  if (ToGo >= 0) after += ", " + std::to_string(ToGo) + " to go";
  std::snprintf(tail, sizeof tail, ", %lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  after += tail;
  size_t room = Width > 1 ? static_cast<size_t>(Width - 1) : 0;
  std::string names;
  for (const TargetCell* t : Running) {
    std::string next = names.empty() ? std::string(ShownName(t)) : names + " " + ShownName(t);
    size_t need = counts.size() + 3 + next.size() + after.size();
    if (need > room) {
      if (names.empty() || counts.size() + 3 + names.size() + 4 + after.size() <= room) {
        names += names.empty() ? "..." : " ...";
      }
      break;
    }
    names = std::move(next);
  }
  std::string line = counts;
  if (!names.empty()) line += " (" + names + ")";
  line += after;
  if (line.size() > room) line.resize(room);
  return line;
}

void DrawLocked() {
  if (!Enabled || Suspended > 0) return;
  if (Clock::now() - Started < kFirstDrawing) return;
  if (WindowResized()) {
    int w = TerminalWidth(kStatusFd);
    if (w > 0) Width = w;
  }
  // Appended piece by piece: "\r" + a temporary trips a false -Wrestrict
  // warning of GCC 12 in optimised builds.
  std::string text = "\r";
  text += StatusText();
  text += "\033[K";
  WriteAllTo(kStatusFd, text.data(), text.size());
  Drawn = true;
}

void ClearLocked() {
  if (!Drawn) return;
  static const char kClear[] = "\r\033[K";
  WriteAllTo(kStatusFd, kClear, sizeof kClear - 1);
  Drawn = false;
}

void DrawLoop() {
  BlockSignalsInThisThread();
  std::unique_lock<std::mutex> hold(Lock);
  while (!Stopping) {
    Wake.wait_for(hold, kRedrawEvery);
    if (!Stopping) DrawLocked();
  }
}

void StepAside() { ProgressSuspend(); }
void StepBack() { ProgressResume(); }

}  // namespace

void ProgressStart() {
  std::lock_guard<std::mutex> hold(Lock);
  if (Enabled || Drawer.joinable()) return;
  if (TraceOnly || CheckOnly || TouchOnly || PrintDump) return;
  if (!IsTerminal(kStatusFd)) return;
  const char* term = GetEnv("TERM");
  if (term == nullptr || *term == 0 || std::strcmp(term, "dumb") == 0) return;
  if (IsOff(GetEnv("VOREL_PROGRESS"))) return;
  SymbolEntry* e = GetSymbol(".PROGRESS", MacroTable, false);
  if (e != nullptr && IsOff(e->value)) return;
  int w = TerminalWidth(kStatusFd);
  if (w > 0) Width = w;
  WatchWindowSize();
  Enabled = true;
  Stopping = false;
  Started = Clock::now();
  SetOutputHooks(StepAside, StepBack, ProgressEnd);
  Drawer = std::thread(DrawLoop);
}

bool ProgressActive() {
  std::lock_guard<std::mutex> hold(Lock);
  return Enabled;
}

void ProgressTargetStarted(const TargetCell* target) {
  std::lock_guard<std::mutex> hold(Lock);
  if (!Enabled) return;
  Running.push_back(target);
}

void ProgressTargetDone(const TargetCell* target) {
  std::lock_guard<std::mutex> hold(Lock);
  if (!Enabled) return;
  for (size_t i = 0; i < Running.size(); ++i) {
    if (Running[i] == target) {
      Running.erase(Running.begin() + static_cast<std::ptrdiff_t>(i));
      ++Made;
      if (ToGo > 0) --ToGo;
      return;
    }
  }
}

void ProgressToGo(int64_t count) {
  std::lock_guard<std::mutex> hold(Lock);
  ToGo = count;
}

void ProgressSuspend() {
  std::lock_guard<std::mutex> hold(Lock);
  if (!Enabled) return;
  ClearLocked();
  ++Suspended;
}

void ProgressResume() {
  // What was written meanwhile must reach the terminal before the line does.
  std::fflush(stdout);
  std::fflush(stderr);
  std::lock_guard<std::mutex> hold(Lock);
  if (!Enabled) return;
  if (Suspended > 0) --Suspended;
  DrawLocked();
}

void ProgressEnd() {
  {
    std::lock_guard<std::mutex> hold(Lock);
    if (!Enabled) return;
    Stopping = true;
    ClearLocked();
    Enabled = false;
  }
  Wake.notify_all();
  if (Drawer.joinable()) Drawer.join();
  SetOutputHooks(nullptr, nullptr, nullptr);
}

void ResetProgress() {
  ProgressEnd();
  std::lock_guard<std::mutex> hold(Lock);
  Stopping = false;
  Suspended = 0;
  Drawn = false;
  Width = 80;
  Made = 0;
  ToGo = -1;
  Running.clear();
}
