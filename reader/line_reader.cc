#include "reader/line_reader.h"

#include <cstring>
#include <vector>

#include "core/config.h"
#include "core/diag.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/targets.h"
#include "core/tokenizer.h"
#include "expand/expand.h"
#include "make/child.h"
#include "reader/conditional.h"
#include "reader/input.h"
#include "reader/parser.h"
#include "sys/os.h"

int16_t SkippingLines = 0;
int16_t CommentContinued = 0;
int16_t IgnoreRemainder = 0;
int InMemoryPosition = 0;

namespace {

constexpr char kEndOfFileChar = 26;

bool NoTabsSet() { return NoTabs != nullptr && *NoTabs != 0; }

// Read-ahead of the streams being read, in blocks: one entry per stream,
// given up when the stream is popped (ForgetStream).
struct ReadAhead {
  FILE* stream = nullptr;
  char* data = nullptr;
  size_t pos = 0;
  size_t len = 0;
};
constexpr size_t kReadAheadSize = 64 * 1024;
std::vector<ReadAhead> Ahead;

ReadAhead* AheadFor(FILE* stream) {
  ReadAhead* free_entry = nullptr;
  for (ReadAhead& a : Ahead) {
    if (a.stream == stream) return &a;
    if (a.stream == nullptr && free_entry == nullptr) free_entry = &a;
  }
  if (free_entry == nullptr) {
    Ahead.emplace_back();
    free_entry = &Ahead.back();
  }
  if (free_entry->data == nullptr) free_entry->data = static_cast<char*>(AllocMem(kReadAheadSize));
  free_entry->stream = stream;
  free_entry->pos = free_entry->len = 0;
  return free_entry;
}

bool Refill(ReadAhead* a) {
  a->pos = 0;
  a->len = std::fread(a->data, 1, kReadAheadSize, a->stream);
  return a->len > 0;
}

// Reads one physical line into dst: at most room-1 bytes, up to and including
// the newline, then a NUL. A NUL byte in the input ends the line's text there:
// the rest of the physical line is read and dropped, its newline kept, so the
// line structure of the file stays as it is. Dropped bytes count against the
// room as stored ones do, so an endless run of NUL bytes (/dev/zero) is a
// line too long rather than a wait for a newline that never comes; *too_long
// tells that the room ran out. Returns false when the stream was already at
// its end; *length is the number of bytes stored.
bool ReadPhysicalLine(FILE* stream, char* dst, size_t room, size_t* length, bool* too_long) {
  ReadAhead* a = AheadFor(stream);
  size_t n = 0;
  size_t dropped = 0;
  bool read_any = false;
  bool skipping = false;  // after a NUL: up to the newline
  *too_long = false;
  for (;;) {
    if (a->pos == a->len && !Refill(a)) break;
    read_any = true;
    if (n + dropped + 1 >= room) {
      *too_long = true;
      break;
    }
    char c = a->data[a->pos++];
    if (c == '\n') {
      dst[n++] = c;
      break;
    }
    if (skipping || c == 0) {
      skipping = true;
      ++dropped;
    } else {
      dst[n++] = c;
    }
  }
  dst[n] = 0;
  *length = n;
  return read_any;
}

// A final CR-LF becomes a newline; trailing end-of-file characters go, and so
// does a newline that directly follows one.
void NormaliseEnd(char* chunk, char** end) {
  char* e = *end;
  if (e - chunk >= 2 && e[-1] == '\n' && e[-2] == '\r') {
    e[-2] = '\n';
    --e;
  }
  if (e - chunk >= 2 && e[-1] == '\n' && e[-2] == kEndOfFileChar) --e;
  while (e > chunk && e[-1] == kEndOfFileChar) --e;
  *e = 0;
  *end = e;
}

bool EndsWithBackslashNewline(const char* chunk, const char* end) {
  return end - chunk >= 2 && end[-1] == '\n' && end[-2] == '\\';
}

// The next entry of InMemoryLines, copied unchanged.
int ReadMemoryLine(char* buffer) {
  for (;;) {
    const char* entry = InMemoryLines != nullptr ? InMemoryLines[InMemoryPosition] : nullptr;
    if (entry == nullptr) {
      InMemoryPosition = 0;
      return 1;
    }
    ++InMemoryPosition;
    if (EnvImporting && (std::strchr(entry, '=') == nullptr || entry[0] == '~')) continue;
    size_t length = std::strlen(entry);
    if (length + 1 > static_cast<size_t>(MaxLineLength)) {
      // An environment string too long for the line buffer cannot be
      // imported whole; it is passed over rather than cut.
      if (EnvImporting) continue;
      ReportFatal("Input line too long, increase MAXLINELENGTH");
      return 1;
    }
    std::memcpy(buffer, entry, length + 1);
    return 0;
  }
}

// Runs the command of a "#!" first line as a command of .ROOT and waits for
// it; a failing command ends the run (the runner reports it and aborts).
void RunShebang(const char* text) {
  // Expanded from a copy: an expansion may replace the line buffer.
  char* copy = DupStr(text);
  char* command = ExpandText(copy);
  FreeStr(copy);
  size_t n = std::strlen(command);
  // The expansion ends with the line's newline; a last line may have none.
  if (n > 0 && command[n - 1] == '\n') command[n - 1] = 0;
  // Not the last line of a recipe: .ROOT must not be completed by it.
  (void)RunCommand(command, false, true, ROOT_TARGET, false, false, false);
  // Under -k a failure marks .ROOT as failing; the mark is the recipe's, and
  // this command was none.
  ROOT_TARGET->attrs &= ~ATTR_FAILED_CONTINUING;
  FreeStr(command);
}

}  // namespace

int ClassifyDirective(const char* word) {
  if (word == nullptr || word[0] == 0) return 0;
  const char* w = word + 1;
  if (std::strcmp(w, "IF") == 0) return DIRECTIVE_IF;
  if (std::strcmp(w, "ELSE") == 0) return DIRECTIVE_ELSE;
  if (std::strcmp(w, "END") == 0 || std::strcmp(w, "ENDIF") == 0) return DIRECTIVE_END;
  if (std::strcmp(w, "ELIF") == 0) return DIRECTIVE_ELIF;
  return 0;
}

char* CutComment(char* chunk, char** end, bool is_recipe) {
  char* from = chunk;
  for (;;) {
    char* hash = static_cast<char*>(std::memchr(from, '#', static_cast<size_t>(*end - from)));
    if (hash == nullptr) return nullptr;
    if (!NonStdComments && ParserState == 1) {
      // "#" is ordinary text in recipe lines; escapes are not looked at here.
      if (is_recipe) return nullptr;
      *hash = 0;
      return hash;
    }
    char escape = EscapePrefix != nullptr ? EscapePrefix[0] : 0;
    if (hash != chunk && escape != 0 && hash[-1] == escape) {
      std::memmove(hash - 1, hash, static_cast<size_t>(*end - hash) + 1);
      --*end;
      from = hash;  // the character after the "#", which moved one place left
      continue;
    }
    if (!IgnoreShebang && hash == chunk && hash[1] == '!' && LineNumber == 1 &&
        IncludeDepth() == 1) {
      char* line_buffer = LineBuffer;
      RunShebang(hash + 2);
      // The command's expansion replaced the line buffer and with it the
      // chunk; the reader starts afresh in the new buffer.
      if (LineBuffer != line_buffer) return hash;
    }
    *hash = 0;
    return hash;
  }
}

int ReadLogicalLine(char* buffer, FILE* stream) {
  if (IgnoreRemainder) {
    IgnoreRemainder = 0;
    InMemoryPosition = 0;
    CommentContinued = 0;  // the comment ends with the input, as at its end
    if (Verbosity & VERBOSE_MAKE) {
      const char* name = CurrentInputName();
      ReportWarning("Ignoring remainder of file %s", name != nullptr ? name : "");
    }
    return 1;
  }
  if (stream == nullptr) return ReadMemoryLine(buffer);

  // Expansions below ($(assign) of MAXLINELENGTH, say) may replace the line
  // buffer; the reader then goes on in the new one.
  const bool in_line_buffer = buffer == LineBuffer;
  for (;;) {
    if (in_line_buffer) buffer = LineBuffer;
    const size_t size = static_cast<size_t>(MaxLineLength);
    bool continued = false;
    bool restart = false;
    size_t pos = 0;
    buffer[0] = 0;
    for (;;) {
      CheckSignals();
      size_t length;
      bool too_long;
      if (!ReadPhysicalLine(stream, buffer + pos, size - pos, &length, &too_long)) {
        // A comment continued on the last line of a file ends with the file;
        // it does not swallow a line of the includer.
        CommentContinued = 0;
        return 1;
      }
      ++LineNumber;
      char* chunk = buffer + pos;
      char* end = chunk + length;
      // A physical line that does not fit is refused whole: its tail must not
      // be read as a line of its own.
      if (too_long || (length > 0 && pos + length == size - 1 && end[-1] != '\n')) {
        ReportFatal("Input line too long, increase MAXLINELENGTH");
        return 1;
      }
      NormaliseEnd(chunk, &end);
      if (CommentContinued) {
        if (!EndsWithBackslashNewline(chunk, end)) CommentContinued = 0;
        *chunk = 0;
      } else {
        bool is_recipe = GroupOpen || buffer[0] == '\t' || (buffer[0] == ' ' && NoTabsSet());
        char* hash = CutComment(chunk, &end, is_recipe);
        if (in_line_buffer && buffer != LineBuffer) {
          // The "#!" command replaced the buffer; nothing of the line is kept.
          restart = true;
          break;
        }
        // Judged on the chunk as read, even when a comment was cut before it.
        if (EndsWithBackslashNewline(chunk, end)) {
          if (end - chunk >= 3 && end[-3] == '\\') {
            end[-2] = '\n';
            end[-1] = 0;
            --end;
            continued = false;
          } else if (hash != nullptr) {
            CommentContinued = 1;
          } else {
            continued = true;
          }
        } else {
          continued = false;
        }
        pos = static_cast<size_t>((hash != nullptr ? hash : end) - buffer);
      }
      if (pos + 1 >= size) {
        // A continued line that fills the buffer cannot take its next part.
        if (continued) {
          ReportFatal("Input line too long, increase MAXLINELENGTH");
          return 1;
        }
        break;
      }
      if (!continued && pos != 0) break;
    }
    if (restart) continue;
    if (pos > 0 && buffer[pos - 1] == '\n') {
      buffer[--pos] = 0;
    } else if (pos + 1 == size) {
      ReportFatal("Input line too long, increase MAXLINELENGTH");
      return 1;
    }

    char* p = buffer + std::strspn(buffer, " \t\r\n");
    bool directive = false;
    if (*p == '.') {
      TokenCursor cursor;
      StartTokens(&cursor, p);
      int kind = ClassifyDirective(NextToken(&cursor, "", 0));
      if (kind != 0) {
        directive = true;
        SkippingLines = static_cast<int16_t>(EvalConditional(kind, &cursor));
      } else {
        RestoreTokens(&cursor);
      }
    }
    if (!SkippingLines && !directive) return 0;
  }
}

void ForgetStream(FILE* stream) {
  for (ReadAhead& a : Ahead) {
    if (a.stream == stream) {
      a.stream = nullptr;
      a.pos = a.len = 0;
    }
  }
}

void ResetLineReader() {
  for (ReadAhead& a : Ahead) {
    a.stream = nullptr;
    a.pos = a.len = 0;
  }
  SkippingLines = 0;
  CommentContinued = 0;
  IgnoreRemainder = 0;
  InMemoryPosition = 0;
}
