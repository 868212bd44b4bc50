#include "reader/conditional.h"

#include <cstring>

#include "core/diag.h"
#include "core/strings.h"
#include "core/tokenizer.h"
#include "expand/expand.h"
#include "reader/line_reader.h"

int16_t IfDepth = 0;

namespace {

inline constexpr uint8_t LEVEL_IF = 0x01;          // an .IF opened the level
inline constexpr uint8_t LEVEL_ELSE = 0x02;        // an .ELSE was seen
inline constexpr uint8_t LEVEL_ELIF = 0x04;        // an .ELIF was seen
inline constexpr uint8_t LEVEL_IF_TAKEN = 0x10;    // the .IF branch was taken
inline constexpr uint8_t LEVEL_ELIF_TAKEN = 0x20;  // an .ELIF branch was taken

// Entry 0 is the outermost level, which is always kept.
uint8_t LevelFlags[kMaxIfDepth + 1];
int16_t LevelSkip[kMaxIfDepth + 1];

// The joins of a continued line (backslash, newline) are blanks too.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Trims [*start, *end) of blanks; true when something is left.
bool Trim(const char** start, const char** end) {
  while (*start < *end && IsBlank(**start)) ++*start;
  while (*end > *start && IsBlank((*end)[-1])) --*end;
  return *start < *end;
}

// A branch of level d whose condition held is kept only when its parent is.
void TakeBranchIf(int d, bool condition, uint8_t taken_bit) {
  if (condition && !(LevelFlags[d] & (LEVEL_IF_TAKEN | LEVEL_ELIF_TAKEN))) {
    LevelSkip[d] = LevelSkip[d - 1];
    LevelFlags[d] |= taken_bit;
  } else {
    LevelSkip[d] = 1;
  }
}

}  // namespace

int EvalCondition(TokenCursor* cursor) {
  // A copy: the expansion may assign MAXLINELENGTH, which replaces the line
  // buffer the expression lives in.
  char* rest = DupStr(NextToken(cursor, nullptr, 0));
  bool saved = ExpandingCondition;
  ExpandingCondition = true;
  char* text = ExpandText(rest);
  ExpandingCondition = saved;
  FreeStr(rest);
  for (char* p = text; (p = std::strchr(p, '\\')) != nullptr; ++p)
    if (p[1] == '\n') *p = ' ';

  const char* l = text;
  while (IsBlank(*l)) ++l;
  const char* text_end = l + std::strlen(l);
  int result;
  // "==" is preferred to "!=" wherever the two stand.
  const char* op = std::strstr(l, "==");
  bool negate = false;
  if (op == nullptr) {
    op = std::strstr(l, "!=");
    negate = op != nullptr;
  }
  if (op == nullptr) {
    result = *l != 0;
  } else {
    const char* left = l;
    const char* left_end = op;
    const char* right = op + 2;
    const char* right_end = text_end;
    bool has_left = Trim(&left, &left_end);
    bool has_right = Trim(&right, &right_end);
    if (has_left && has_right)
      result = left_end - left == right_end - right &&
               std::memcmp(left, right, static_cast<size_t>(left_end - left)) == 0;
    else
      result = !has_left && !has_right;
    if (negate) result = !result;
  }
  FreeStr(text);
  return result;
}

int EvalConditional(int kind, TokenCursor* cursor) {
  int d = IfDepth;
  switch (kind) {
    case DIRECTIVE_IF: {
      if (d >= kMaxIfDepth) {
        ReportFatal(".IF .ELSE ... .END nesting too deep");
        break;
      }
      bool condition = EvalCondition(cursor) != 0;
      IfDepth = static_cast<int16_t>(++d);
      LevelFlags[d] = LEVEL_IF;
      LevelSkip[d] = 1;
      TakeBranchIf(d, condition, LEVEL_IF_TAKEN);
      break;
    }
    case DIRECTIVE_ELIF: {
      if (!(LevelFlags[d] & LEVEL_IF) || (LevelFlags[d] & LEVEL_ELSE)) {
        ReportFatal(".ELIF without a preceeding .IF");
        break;
      }
      bool condition = EvalCondition(cursor) != 0;
      LevelFlags[d] |= LEVEL_ELIF;
      TakeBranchIf(d, condition, LEVEL_ELIF_TAKEN);
      break;
    }
    case DIRECTIVE_ELSE:
      if (d <= 0) {
        ReportFatal(".ELSE without .IF");
        break;
      }
      if (LevelFlags[d] & LEVEL_ELSE) {
        ReportFatal("Missing .IF or .ELIF before .ELSE");
        break;
      }
      if (LevelFlags[d] & (LEVEL_IF_TAKEN | LEVEL_ELIF_TAKEN))
        LevelSkip[d] = 1;
      else if (LevelSkip[d - 1] != 1)
        LevelSkip[d] = 0;
      LevelFlags[d] |= LEVEL_ELSE;
      break;
    case DIRECTIVE_END:
      if (d <= 0) {
        ReportFatal("Unmatched .END[IF]");
        break;
      }
      LevelFlags[d] = 0;
      LevelSkip[d] = 0;
      IfDepth = static_cast<int16_t>(d - 1);
      break;
    default:
      break;
  }
  return LevelSkip[IfDepth];
}

int CloseConditionalsAbove(int depth) {
  if (depth < 0) depth = 0;
  for (int d = IfDepth; d > depth; --d) {
    LevelFlags[d] = 0;
    LevelSkip[d] = 0;
  }
  if (IfDepth > depth) IfDepth = static_cast<int16_t>(depth);
  return LevelSkip[IfDepth];
}

void ResetConditionals() {
  IfDepth = 0;
  std::memset(LevelFlags, 0, sizeof LevelFlags);
  std::memset(LevelSkip, 0, sizeof LevelSkip);
}
