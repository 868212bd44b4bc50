// End-to-end runner: reads every tests/cases/*.cases file, turns each case
// into one GoogleTest test named <file>_<case>, and runs the real vorel and
// tolvix programs in a fresh directory per case. tests/README.md describes
// the case-file format.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// A static initialiser reads the case files before main and registers a GoogleTest test for each
// case it can build, turning malformed input into failing tests. FileParser cuts a file into
// blocks and expands tables through templates; CaseParser turns a block's sections into steps and
// attaches stdin, expectations and limits to the latest run. CaseTest plays those steps in order,
// hands each run to Spawn and compares the captured output and exit status. Spawn forks the
// program into its own process group and waits on a pipe fed by SIGCHLD. That pipe and the
// temporary root are shared by the whole process and created on first use.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Applies to a run without a limit section and is also the largest value that section accepts, so
// a case can shorten its time but not extend it.
constexpr int kRunTimeoutSeconds = 20;

// Variables that steer vorel from outside; a case sees them only if it sets
// them itself.
const char* const kScrubbedVariables[] = {"MAKESTARTUP", "ROOTDIR",  "MAKEFLAGS",
                                          "MFLAGS",      "SWITCHAR", "TMPDIR"};

// ---------------------------------------------------------------------------
// Case model

struct SourceLine {
  std::string text;
  // Counts from 1 in the .cases file. Lines expanded from a template keep the template line's
  // number, and the table row is reported separately.
  int number = 0;
};

// kExact is the default, so a stdout or stderr section without an argument compares the whole
// stream.
enum class MatchKind { kExact, kContains, kRegex, kAny };

struct Expectation {
  MatchKind kind = MatchKind::kExact;
  std::string text;                 // kExact, kContains
  // Kept with their line numbers so that a pattern that does not compile is reported at its own
  // line.
  std::vector<SourceLine> regexes;  // kRegex, one per line
};

enum class StepKind {
  kFile,
  kMkdir,
  kRemove,
  kMtime,
  kEnv,
  kUnset,
  kRun,
  kExists,
  kAbsent,
  kHolds,
  kEnded
};

// One flat record for all kinds of step. Sections such as stdin, stdout, status, signal and limit
// make no step of their own; they fill in fields of the latest kRun step.
struct Step {
  StepKind kind = StepKind::kFile;
  int line = 0;
  std::vector<std::string> words;  // paths, NAME=value, names, or the command line
  std::string text;                // file text or expected file text
  int64_t seconds = 0;             // kMtime
  long nanoseconds = 0;            // kMtime: the fraction of a second
  // kRun only.
  bool has_stdin = false;
  // Without a stdin section the program reads /dev/null; an empty section gives it an empty file.
  std::string stdin_text;
  // Several expectations for one stream must all hold. With none, the stream must be empty, so
  // unexpected output fails the case.
  std::vector<Expectation> out, err;
  // The default makes a run without a status section succeed only on exit status 0.
  int status = 0;
  int limit = 0;            // seconds the run may take; 0: the general limit
  int signal = 0;           // sent to the program once signal_when exists
  std::string signal_when;  // a path relative to the case directory
};

struct Case {
  std::string test_name;  // <file>_<case>
  std::string path;       // the .cases file
  int line = 0;
  // A table case has this equal to line, while its steps carry template line numbers; WhereInCase
  // then prints both places.
  int row_line = 0;  // the table row a case was made from, or 0
  std::string skip_reason;
  // Holds the first error found, and is checked before skip_reason, so a malformed case fails even
  // when it is marked as skipped.
  std::string error;  // a malformed case fails with this
  std::vector<Step> steps;
};

// ---------------------------------------------------------------------------
// Parsing

bool IsIdentifier(const std::string& s) {
  if (s.empty()) return false;
  // The cast is needed because isalnum is undefined for negative values, which a plain char can
  // hold for bytes above 0x7f.
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  // Text of blanks alone has to leave here, since the positions below would both be npos.
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

bool IsBlankLine(const std::string& s) { return Trim(s).empty(); }

// Splits a header's arguments into words: blanks separate, '...' is taken
// literally, "..." allows \" and \\, and a backslash outside quotes takes the
// next character literally. Returns false on an unclosed quote.
bool SplitWords(const std::string& text, std::vector<std::string>* words) {
  std::string word;
  // Kept apart from word.empty() so that quotes can make an empty word: a '' b gives three words,
  // the middle one empty.
  bool in_word = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == ' ' || c == '\t') {
      if (in_word) words->push_back(word);
      word.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    if (c == '\'') {
      size_t end = text.find('\'', i + 1);
      if (end == std::string::npos) return false;
      // Quoted text is appended to the current word rather than starting a new one, so a'b c'd is
      // the single word ab cd. Setting i to the closing quote lets the outer loop step past it.
      word += text.substr(i + 1, end - i - 1);
      i = end;
    } else if (c == '"') {
      for (++i;; ++i) {
        if (i >= text.size()) return false;
        if (text[i] == '"') break;
        // Before any other character the backslash stays, so "a\n" in double quotes yields a,
        // backslash and n.
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\'))
          ++i;
        word += text[i];
      }
    } else if (c == '\\' && i + 1 < text.size()) {
      word += text[++i];
    } else {
      // A backslash that ends the text also comes here and is kept as it stands.
      word += c;
    }
  }
  if (in_word) words->push_back(word);
  return true;
}

// A body line that would read as a header is written with a leading
// backslash; one backslash is removed from such a line.
std::string UnescapeBodyLine(const std::string& line) {
  // n is the number of leading backslashes. One is removed only when a header marker follows them:
  // \--- run becomes --- run and \\--- run becomes \--- run, so a line that itself starts with
  // backslashes can be written too. \--flag stays unchanged.
  size_t n = line.find_first_not_of('\\');
  if (n == 0 || n == std::string::npos) return line;
  std::string_view rest = std::string_view(line).substr(n);
  if (StartsWith(rest, "--- ") || StartsWith(rest, "=== ")) return line.substr(1);
  return line;
}

std::string JoinBody(const std::vector<SourceLine>& body, bool no_final_newline) {
  std::string text;
  for (const SourceLine& l : body) text += l.text + "\n";
  // Removes one newline only: a body of a and an empty line joins to "a\n\n" and becomes "a\n". An
  // empty body stays empty either way.
  if (no_final_newline && !text.empty()) text.pop_back();
  return text;
}

std::string WhereInCase(const Case& c, int line) {
  std::string where = c.path + ":" + std::to_string(line);
  if (c.row_line != 0) where += " (table row at line " + std::to_string(c.row_line) + ")";
  return where + ": ";
}

class CaseParser {
 public:
  // The parser keeps the pointer and writes into the Case as it goes, so the Case must outlive it.
  CaseParser(Case* c) : case_(c) {}

  void Parse(const std::vector<SourceLine>& lines) {
    size_t i = 0;
    for (; i < lines.size() && !StartsWith(lines[i].text, "--- "); ++i) {
      // A comment needs its # in the first column; an indented one counts as text and is an error.
      if (!IsBlankLine(lines[i].text) && lines[i].text[0] != '#')
        return Fail(lines[i].number, "text before the first section");
    }
    // Fail records the error that ends this loop, so nothing after the first bad section is
    // parsed.
    while (i < lines.size() && case_->error.empty()) {
      const SourceLine& header = lines[i++];
      // The body runs up to the next header and keeps blank lines in between, so an empty line
      // before the next section is part of the expected or written text. Headers are recognised on
      // the raw line, before unescaping, which is what lets an escaped line stay in the body.
      std::vector<SourceLine> body;
      for (; i < lines.size() && !StartsWith(lines[i].text, "--- "); ++i)
        body.push_back({UnescapeBodyLine(lines[i].text), lines[i].number});
      Section(header, body);
    }
    // A skipped case may lack a run, so a placeholder can consist of a skip section alone.
    if (case_->error.empty() && !has_run_ && case_->skip_reason.empty())
      Fail(case_->line, "case has no run");
  }

 private:
  void Fail(int line, const std::string& message) {
    // Later messages are dropped because they may be consequences of the first.
    if (case_->error.empty()) case_->error = WhereInCase(*case_, line) + message;
  }

  bool NoBody(const SourceLine& header, const std::vector<SourceLine>& body) {
    for (const SourceLine& l : body) {
      if (!IsBlankLine(l.text)) {
        Fail(l.number, "section `" + header.text + "' takes no text");
        return false;
      }
    }
    return true;
  }

  // The pointer goes into case_->steps and is valid only until the next push_back, so it must be
  // used up within the same Section call.
  Step* LastRun(int line) {
    if (!has_run_) {
      Fail(line, "expectation before any run");
      return nullptr;
    }
    // Searches backwards, so steps such as file or holds may stand between a run and the sections
    // that describe it.
    for (auto it = case_->steps.rbegin(); it != case_->steps.rend(); ++it)
      if (it->kind == StepKind::kRun) return &*it;
    return nullptr;
  }

  void Section(const SourceLine& header, const std::vector<SourceLine>& body) {
    // The first four characters are the "--- " marker that Parse has already matched.
    std::string rest = header.text.substr(4);
    size_t blank = rest.find(' ');
    std::string keyword = rest.substr(0, blank);
    std::string args_text = blank == std::string::npos ? "" : rest.substr(blank + 1);
    int line = header.number;

    // Handled before the words are split, because a reason is free text and an apostrophe in it
    // would otherwise be an unclosed quote.
    if (keyword == "skip") {
      if (Trim(args_text).empty()) return Fail(line, "skip needs a reason");
      case_->skip_reason = Trim(args_text);
      return;
    }
    std::vector<std::string> words;
    if (!SplitWords(args_text, &words)) return Fail(line, "unclosed quote");
    // Recognised as the first argument only. SplitWords has already dropped the quotes, so a
    // quoted '-n' counts as the option as well.
    bool no_newline = !words.empty() && words[0] == "-n";
    if (no_newline) words.erase(words.begin());

    Step step;
    step.line = line;
    // Both bounds are inclusive, and SIZE_MAX stands for no upper bound. On failure the error is
    // already recorded, so callers just return.
    auto need_words = [&](size_t min, size_t max) {
      if (words.size() >= min && words.size() <= max) return true;
      Fail(line, "wrong number of arguments for `" + keyword + "'");
      return false;
    };

    if (keyword == "file" || keyword == "holds") {
      if (!need_words(1, 1)) return;
      step.kind = keyword == "file" ? StepKind::kFile : StepKind::kHolds;
      step.words = words;
      step.text = JoinBody(body, no_newline);
    } else if (keyword == "mkdir" || keyword == "rm" || keyword == "exists" ||
               keyword == "absent" || keyword == "unset" || keyword == "ended") {
      if (!need_words(1, SIZE_MAX) || !NoBody(header, body)) return;
      step.kind = keyword == "mkdir"    ? StepKind::kMkdir
                  : keyword == "rm"     ? StepKind::kRemove
                  : keyword == "exists" ? StepKind::kExists
                  : keyword == "absent" ? StepKind::kAbsent
                  : keyword == "ended"  ? StepKind::kEnded
                                        : StepKind::kUnset;
      step.words = words;
    } else if (keyword == "mtime") {
      if (!need_words(2, SIZE_MAX) || !NoBody(header, body)) return;
      char* end = nullptr;
      step.seconds = std::strtoll(words[0].c_str(), &end, 10);
      if (*end == '.') {
        // Up to nine digits of a fraction: 1000.25 is 1000 s and 250 ms.
        int digits = 0;
        // The first digit is worth 100000000 ns and each further one a tenth of the digit before
        // it, so .25 adds 200000000 and 50000000.
        long scale = 100000000;
        for (++end; *end >= '0' && *end <= '9' && digits < 9; ++end, ++digits, scale /= 10)
          step.nanoseconds += (*end - '0') * scale;
        if (digits == 0) return Fail(line, "mtime needs digits after the point");
      }
      // By now end must be at the end of the word. A tenth fraction digit or a trailing unit
      // leaves it on a character and is refused here; an empty word needs its own test because it
      // ends at once.
      if (words[0].empty() || *end != 0 || step.seconds < 0)
        return Fail(line, "mtime needs seconds first");
      step.kind = StepKind::kMtime;
      step.words.assign(words.begin() + 1, words.end());
    } else if (keyword == "env") {
      if (!need_words(1, SIZE_MAX) || !NoBody(header, body)) return;
      // The first = ends the name, so a value may be empty or contain further = signs, but the
      // name may not be empty.
      for (const std::string& w : words)
        if (w.find('=') == std::string::npos || w[0] == '=')
          return Fail(line, "env takes NAME=value words");
      step.kind = StepKind::kEnv;
      step.words = words;
    } else if (keyword == "run") {
      if (!need_words(1, SIZE_MAX) || !NoBody(header, body)) return;
      // This word selects the binary in Run and is also passed to the program as argv[0].
      if (words[0] != "vorel" && words[0] != "tolvix")
        return Fail(line, "a run starts with vorel or tolvix");
      step.kind = StepKind::kRun;
      step.words = words;
      has_run_ = true;
    } else if (keyword == "stdin") {
      Step* run = LastRun(line);
      if (run == nullptr || !need_words(0, 0)) return;
      run->has_stdin = true;
      run->stdin_text = JoinBody(body, no_newline);
      return;
    } else if (keyword == "stdout" || keyword == "stderr") {
      Step* run = LastRun(line);
      if (run == nullptr || !need_words(0, 1)) return;
      Expectation e;
      std::string mode = words.empty() ? "" : words[0];
      if (mode == "contains") {
        e.kind = MatchKind::kContains;
      } else if (mode == "regex") {
        e.kind = MatchKind::kRegex;
        // Every body line is a pattern of its own, including an empty one, which matches only an
        // empty line of output.
        e.regexes = body;
        if (no_newline) return Fail(line, "-n does not apply to regex");
      } else if (mode == "any") {
        e.kind = MatchKind::kAny;
        if (!NoBody(header, body)) return;
      } else if (!mode.empty()) {
        return Fail(line, "unknown match `" + mode + "'");
      }
      e.text = JoinBody(body, no_newline);
      (keyword == "stdout" ? run->out : run->err).push_back(std::move(e));
      return;
    } else if (keyword == "signal") {
      Step* run = LastRun(line);
      if (run == nullptr || !need_words(2, 2) || !NoBody(header, body)) return;
      static const std::pair<const char*, int> kSignals[] = {
          {"HUP", SIGHUP}, {"INT", SIGINT}, {"TERM", SIGTERM}, {"KILL", SIGKILL}};
      // Cleared first so that an unknown name in a second signal section is refused instead of
      // leaving the earlier signal in place.
      run->signal = 0;
      for (const auto& [name, number] : kSignals)
        if (words[0] == name) run->signal = number;
      if (run->signal == 0) return Fail(line, "signal is HUP, INT, TERM or KILL");
      // Stored and used as written: Spawn appends it to the case directory without expanding @DIR@
      // and the like.
      run->signal_when = words[1];
      return;
    } else if (keyword == "limit") {
      Step* run = LastRun(line);
      if (run == nullptr || !need_words(1, 1) || !NoBody(header, body)) return;
      char* end = nullptr;
      long seconds = std::strtol(words[0].c_str(), &end, 10);
      if (*end != 0 || seconds < 1 || seconds > kRunTimeoutSeconds)
        return Fail(line, "limit is 1 to " + std::to_string(kRunTimeoutSeconds) + " seconds");
      run->limit = static_cast<int>(seconds);
      return;
    } else if (keyword == "status") {
      Step* run = LastRun(line);
      if (run == nullptr || !need_words(1, 1) || !NoBody(header, body)) return;
      char* end = nullptr;
      long status = std::strtol(words[0].c_str(), &end, 10);
      // An exit status carries eight bits, so a larger number could not match any run.
      if (*end != 0 || status < 0 || status > 255) return Fail(line, "status is 0 to 255");
      run->status = static_cast<int>(status);
      return;
    } else {
      return Fail(line, "unknown section `" + keyword + "'");
    }
    // Reached only by sections that form a step of their own; the others have returned above.
    if (no_newline && step.kind != StepKind::kFile && step.kind != StepKind::kHolds)
      return Fail(line, "-n applies only to sections with text");
    case_->steps.push_back(std::move(step));
  }

  // Not owned.
  Case* case_;
  bool has_run_ = false;
};

// Cells of a table row: '|' separates, blanks around a cell are dropped, and
// \n, \t, \s (a blank), \| and \\ stand for themselves.
std::vector<std::string> SplitCells(const std::string& row) {
  std::vector<std::string> cells;
  std::string raw;
  auto finish = [&]() {
    // Trimming comes before decoding, so a blank written as \s survives at the edge of a cell. The
    // row a\|b | \s gives the cells "a|b" and " ".
    std::string trimmed = Trim(raw), cell;
    for (size_t i = 0; i < trimmed.size(); ++i) {
      if (trimmed[i] == '\\' && i + 1 < trimmed.size()) {
        char n = trimmed[++i];
        // Any other escaped character stands for itself, which covers \| and \\.
        cell += n == 'n' ? '\n' : n == 't' ? '\t' : n == 's' ? ' ' : n;
      } else {
        cell += trimmed[i];
      }
    }
    cells.push_back(cell);
    raw.clear();
  };
  for (size_t i = 0; i < row.size(); ++i) {
    if (row[i] == '\\' && i + 1 < row.size()) {
      // Copies the escape undecoded, so an escaped bar does not split the row; finish decodes it
      // later. The i++ together with the loop's own step skips both characters.
      raw += row.substr(i++, 2);
    } else if (row[i] == '|') {
      finish();
    } else {
      raw += row[i];
    }
  }
  // Ends the last cell, so a row has one cell more than it has unescaped bars. A bar at the start
  // or end of a row therefore adds an empty cell.
  finish();
  return cells;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a replacement that contains the searched text
  // is not expanded again and the loop ends. The searched text must not be empty.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

struct Block {
  std::string kind;  // "", "template" or "table"
  std::string name;
  int line = 0;
  // Raw lines, still escaped; CaseParser removes the escapes after a template has been filled in.
  std::vector<SourceLine> lines;
};

class FileParser {
 public:
  FileParser(std::string path, std::string stem, std::vector<Case>* out)
      : path_(std::move(path)), stem_(std::move(stem)), out_(out) {}

  // Returns an error about the file as a whole, or an empty string.
  std::string Parse() {
    // The stem becomes the first part of each test name, so it has to meet the same rule as case
    // names.
    if (!IsIdentifier(stem_)) return path_ + ": file name must be letters, digits and _";
    std::ifstream in(path_);
    if (!in) return path_ + ": cannot read";
    std::vector<Block> blocks;
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
      if (StartsWith(text, "=== ")) {
        std::vector<std::string> words;
        // One word is a case name even if it is template or table: "=== table" starts a case
        // called table, and only a second word makes the first a kind.
        if (!SplitWords(text.substr(4), &words) || words.empty() || words.size() > 2 ||
            (words.size() == 2 && words[0] != "template" && words[0] != "table"))
          return Where(number) +
                 "bad header; use `=== NAME', `=== template NAME' or `=== table NAME'";
        Block b;
        b.kind = words.size() == 2 ? words[0] : "";
        b.name = words.back();
        b.line = number;
        if (!IsIdentifier(b.name)) return Where(number) + "names are letters, digits and _";
        blocks.push_back(b);
      } else if (blocks.empty()) {
        if (!IsBlankLine(text) && text[0] != '#')
          return Where(number) + "text before the first case";
      } else {
        blocks.back().lines.push_back({text, number});
      }
    }
    // Blocks are handled in file order, so a template must stand above the tables that use it.
    for (Block& b : blocks) {
      // The gap before the next case, from its first blank line on, may hold
      // blank and comment lines; it is not part of the last section.
      size_t gap = b.lines.size();
      while (gap > 0 && (IsBlankLine(b.lines[gap - 1].text) || b.lines[gap - 1].text[0] == '#'))
        --gap;
      // The first loop went back over trailing blank and # lines; this one goes forward to the
      // first blank among them and cuts there. For x, "# note", an empty line and "# next", it
      // keeps x and "# note", because a # line directly after the text belongs to it.
      for (; gap < b.lines.size(); ++gap) {
        if (IsBlankLine(b.lines[gap].text)) {
          b.lines.resize(gap);
          break;
        }
      }
      std::string error = b.kind == "template" ? AddTemplate(b)
                          : b.kind == "table"  ? ExpandTable(b)
                                               : AddCase(b.name, b.line, b.lines);
      // An error returned here condemns the whole file: the caller discards the cases collected so
      // far and registers one failing test instead.
      if (!error.empty()) return error;
    }
    return "";
  }

 private:
  std::string Where(int line) const { return path_ + ":" + std::to_string(line) + ": "; }

  std::string AddCase(const std::string& name, int line, const std::vector<SourceLine>& lines,
                      bool from_table = false) {
    Case c;
    c.test_name = stem_ + "_" + name;
    c.path = path_;
    c.line = line;
    if (from_table) c.row_line = line;
    // Names need to be unique within a file only, whether they come from a plain case or from a
    // table row.
    if (!names_.insert(name).second) return Where(line) + "second case named " + name;
    // A mistake inside the case is stored in the Case and not returned, so it fails that test
    // alone and the file's other cases still run.
    CaseParser(&c).Parse(lines);
    out_->push_back(std::move(c));
    return "";
  }

  std::string AddTemplate(const Block& b) {
    // The lines are stored unparsed, so mistakes in a template's sections show up in the cases a
    // table makes from it.
    if (!templates_.emplace(b.name, b.lines).second)
      return Where(b.line) + "second template named " + b.name;
    return "";
  }

  std::string ExpandTable(const Block& b) {
    auto found = templates_.find(b.name);
    if (found == templates_.end()) return Where(b.line) + "no template named " + b.name;
    std::vector<std::string> columns;
    for (const SourceLine& row : b.lines) {
      if (IsBlankLine(row.text) || row.text[0] == '#') continue;
      std::vector<std::string> cells = SplitCells(row.text);
      // The first row that is neither blank nor a comment names the columns.
      if (columns.empty()) {
        columns = cells;
        continue;
      }
      if (cells.size() != columns.size())
        return Where(row.number) + "row has " + std::to_string(cells.size()) +
               " cells, header has " + std::to_string(columns.size());
      if (!IsIdentifier(cells[0]))
        return Where(row.number) + "case names are letters, digits and _";
      std::vector<SourceLine> lines;
      for (const SourceLine& t : found->second) {
        std::string text = t.text;
        // Starts at 1 because the first column holds the case name and is not substituted. Columns
        // are applied from left to right, so a cell that contains a later column's placeholder has
        // that placeholder filled in as well.
        for (size_t k = 1; k < columns.size(); ++k)
          text = ReplaceAll(text, "@" + columns[k] + "@", cells[k]);
        // A cell may contain newlines, so one template line can become several: "a@x@" with 1\n2
        // in column x gives a1 and 2. The pieces are parsed afterwards like any other lines, so a
        // cell can even bring in section headers.
        std::istringstream split(text);
        std::string piece;
        bool any = false;
        while (std::getline(split, piece)) {
          lines.push_back({piece, t.number});
          any = true;
        }
        // A cell holding a trailing \n leaves an empty last line behind.
        if (!any || (!text.empty() && text.back() == '\n')) lines.push_back({"", t.number});
      }
      // Passing the row's number makes reports name the row next to the template line.
      std::string error = AddCase(cells[0], row.number, lines, true);
      if (!error.empty()) return error;
    }
    return "";
  }

  std::string path_, stem_;
  std::vector<Case>* out_;
  std::set<std::string> names_;
  std::map<std::string, std::vector<SourceLine>> templates_;
};

// ---------------------------------------------------------------------------
// Running a program

// SIGCHLD writes a byte into this pipe, so waiting for a child with a time
// limit is a poll on its read end.
int ChildPipe[2] = {-1, -1};

void OnChild(int) {
  // The handler can interrupt code that is about to read errno after a failed call, so the value
  // is put back at the end.
  int saved = errno;
  char byte = 0;
  (void)!write(ChildPipe[1], &byte, 1);
  errno = saved;
}

void WatchChildren() {
  // The pipe and the handler are set up once per process; -1 marks that it has not happened yet.
  if (ChildPipe[0] >= 0) return;
  if (pipe(ChildPipe) != 0) std::abort();
  for (int fd : ChildPipe) {
    // Keeps the pipe from leaking into the programs under test.
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    // The write end must not block, or a full pipe would hang the signal handler; a byte lost that
    // way does no harm, as those already there wake the poll. The read end must not block so that
    // draining stops when the pipe is empty.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  struct sigaction sa {};
  sa.sa_handler = OnChild;
  // SA_NOCLDSTOP leaves out signals for children that merely stop, which need no waiting for.
  // SA_RESTART lets interrupted calls elsewhere in the process continue.
  sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGCHLD, &sa, nullptr);
}

struct RunResult {
  std::string out, err;
  int status = -1;      // exit status, or -1
  std::string trouble;  // why there is no exit status
};

// A file that cannot be opened reads as empty text; callers that must tell the two apart check for
// the file first.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing flushes the buffer, so a failure such as a full disk is seen by the test below.
  out.close();
  return static_cast<bool>(out);
}

// Output goes to files, so nobody has to read while the program runs and it cannot stall on a full
// pipe. A non-empty trouble in the result means the status is not usable.
RunResult Spawn(const std::string& program, const std::vector<std::string>& args,
                const std::vector<std::string>& env, const std::string& cwd,
                const std::string& stdin_path, const std::string& out_path,
                const std::string& err_path, int signal, const std::string& signal_when,
                int limit) {
  WatchChildren();
  // Built before the fork because allocating memory in the child would not be async-signal-safe.
  // The arrays borrow the characters of args and env, which must stay unchanged until exec.
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  RunResult result;
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    result.trouble = std::string("fork failed: ") + std::strerror(errno);
    return result;
  }
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    setpgid(0, 0);
    int in = open(stdin_path.c_str(), O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Failures in the child come back as exit status 126 here or 127 after a failed exec, so they
    // are reported as a wrong status and not as trouble.
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
      _exit(126);
    // Comes after the opens, so relative stream paths are resolved from the runner's directory. A
    // relative program path would be looked up from cwd instead.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    // Descriptor 2 is already the stderr file, so this text appears in the failure report.
    const char kMessage[] = "e2e runner: exec failed\n";
    (void)!write(2, kMessage, sizeof kMessage - 1);
    _exit(127);
  }
  // Parent and child both set the group because either may run first; whichever is first, the
  // group exists before the parent sends a signal to it.
  setpgid(pid, pid);

  using Clock = std::chrono::steady_clock;
  int seconds = limit > 0 ? limit : kRunTimeoutSeconds;
  // A steady clock keeps the limit independent of changes to the system time.
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
  int wait_status = 0;
  bool signal_due = signal != 0;
  for (;;) {
    // The status comes from here, and the byte in the pipe is just a wake-up. A child that ends
    // between this call and the poll has left a byte behind, so the poll returns at once and the
    // next turn collects it.
    pid_t r = waitpid(pid, &wait_status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) {
      result.trouble = std::string("waitpid failed: ") + std::strerror(errno);
      return result;
    }
    // The signal goes to the program alone, not to its process group, once
    // the file that says it is ready exists.
    if (signal_due && access((cwd + "/" + signal_when).c_str(), F_OK) == 0) {
      kill(pid, signal);
      // The signal is sent once, and the loop then returns to sleeping until the child ends or the
      // deadline passes.
      signal_due = false;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // While waiting for that file, look again every few milliseconds.
    if (signal_due && left.count() > 5) left = std::chrono::milliseconds(5);
    // Tested before the poll because left may be negative by now, and poll takes a negative time
    // as no limit at all.
    if (Clock::now() >= deadline) {
      // The negative id addresses the whole group, so helpers the program started die with it. The
      // blocking wait that follows collects the program itself.
      kill(-pid, SIGKILL);
      waitpid(pid, &wait_status, 0);
      result.trouble = "timed out after " + std::to_string(seconds) + " s; killed";
      break;
    }
    pollfd p{ChildPipe[0], POLLIN, 0};
    poll(&p, 1, static_cast<int>(left.count()));
    char drain[64];
    // Empties the pipe, since a leftover byte would make each following poll return at once and
    // turn the loop into a busy wait.
    while (read(ChildPipe[0], drain, sizeof drain) > 0) {
    }
  }
  // Nothing the program started may outlive the run.
  kill(-pid, SIGKILL);

  // Read even after a timeout, so the report can show how far the program got.
  result.out = ReadFile(out_path);
  result.err = ReadFile(err_path);
  if (!result.trouble.empty()) return result;
  if (WIFEXITED(wait_status))
    result.status = WEXITSTATUS(wait_status);
  else if (WIFSIGNALED(wait_status))
    result.trouble = "killed by signal " + std::to_string(WTERMSIG(wait_status));
  return result;
}

// ---------------------------------------------------------------------------
// Reporting

// Shows text one line per row, ending each line with '$' so trailing blanks
// and missing newlines are visible; tabs and control characters are escaped.
std::string Visible(const std::string& text) {
  if (text.empty()) return "    (empty)\n";
  // For example, a, tab, b and a newline are shown as |a\tb$ behind four blanks.
  std::string shown = "    |";
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      shown += "$\n";
      // The next row is opened only when more text follows, so a final newline does not produce an
      // extra row.
      if (i + 1 < text.size()) shown += "    |";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c == '\\') {
      // Doubled so that a backslash followed by t in the text can be told from a real tab.
      shown += "\\\\";
    } else if (c < 0x20 || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      shown += hex;
    } else {
      // Bytes from 0x80 up pass unchanged, which keeps UTF-8 text readable.
      shown += static_cast<char>(c);
    }
  }
  if (text.back() != '\n') shown += "\n    (no newline at end)\n";
  return shown;
}

std::string FirstDifference(const std::string& expected, const std::string& actual) {
  size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  // Newlines are counted before the differing position, so a difference at a newline belongs to
  // the line it ends. If one text is the start of the other, the position is the length of the
  // shorter one.
  size_t line = 1 + std::count(expected.begin(), expected.begin() + at, '\n');
  size_t line_start = expected.rfind('\n', at == 0 ? 0 : at - 1);
  size_t column = at == 0 || line_start == std::string::npos ? at + 1 : at - line_start;
  return "first difference at line " + std::to_string(line) + ", column " + std::to_string(column);
}

std::string EscapeRegex(const std::string& text) {
  // The characters with a meaning of their own in ECMAScript patterns, the default syntax of
  // std::regex.
  static const std::string kSpecial = R"(\^$.|?*+()[]{})";
  std::string out;
  for (char c : text) {
    if (kSpecial.find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

// A final newline adds no empty line, so "a\n" and "a" give the same result and patterns cannot
// tell them apart.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// ---------------------------------------------------------------------------
// Executing a case

std::string TempRoot;

std::string& MakeTempRoot() {
  if (TempRoot.empty()) {
    // This is the runner's own TMPDIR; cases are given a directory of their own instead.
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vorel-e2e-XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern holds the real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    TempRoot = pattern;
  }
  return TempRoot;
}

std::string DirOf(const std::string& path) { return fs::path(path).parent_path().string(); }

// A failed case's directory is kept for a look only when VOREL_E2E_KEEP is
// set (to anything but "0"); otherwise every case cleans up after itself.
bool KeepFailedCases() {
  const char* keep = std::getenv("VOREL_E2E_KEEP");
  return keep != nullptr && *keep != 0 && std::strcmp(keep, "0") != 0;
}

class CaseTest : public testing::Test {
 public:
  explicit CaseTest(Case c) : case_(std::move(c)) {}

  void TestBody() override {
    if (!case_.error.empty()) FAIL() << case_.error;
    if (!case_.skip_reason.empty()) GTEST_SKIP() << case_.skip_reason;
    home_ = MakeTempRoot() + "/" + case_.test_name;
    dir_ = home_ + "/work";
    tmp_ = home_ + "/tmp";
    // Clears what an earlier run of the same case in this process may have left, such as a kept
    // failure when tests are repeated.
    fs::remove_all(home_);
    fs::create_directories(dir_);
    fs::create_directories(tmp_);
    // Needs tmp_, which becomes the case's TMPDIR, and starts from a fresh environment before the
    // env and unset steps change it.
    InitEnvironment();
    for (const Step& step : case_.steps) {
      // A step that returns false leaves nothing sensible for later steps to work on; a failed
      // check returns true and lets them go on.
      if (!Execute(step)) break;
    }
    if (HasFailure() && KeepFailedCases()) {
      std::printf("case directory kept: %s\n", home_.c_str());
    } else {
      std::error_code ec;
      // The error code form keeps a failed cleanup from throwing and changing the result of the
      // test.
      fs::remove_all(home_, ec);
      if (HasFailure()) std::printf("set VOREL_E2E_KEEP=1 to keep the case directory\n");
    }
  }

 private:
  std::string Subst(const std::string& text, bool for_regex = false) const {
    // In a pattern the directory must match literally, so characters such as a dot or plus in its
    // name are escaped.
    std::string out = ReplaceAll(text, "@DIR@", for_regex ? EscapeRegex(dir_) : dir_);
    out = ReplaceAll(out, "@TMP@", for_regex ? EscapeRegex(tmp_) : tmp_);
    return ReplaceAll(out, "@ROOT@", for_regex ? EscapeRegex(BuildRoot()) : BuildRoot());
  }

  // The build tree: bin/ holds the programs and etc/ the start-up file.
  static std::string BuildRoot() { return DirOf(DirOf(VOREL_BIN)); }

  std::string PathOf(const std::string& name) const {
    std::string n = Subst(name);
    // Relative names start at dir_, which is also the directory the programs run in.
    return !n.empty() && n[0] == '/' ? n : dir_ + "/" + n;
  }

  void SetVariable(const std::string& assignment) {
    std::string name = assignment.substr(0, assignment.find('='));
    // The old entry goes first, so the variable appears once and the new value is the one the
    // program sees.
    UnsetVariable(name);
    env_.push_back(assignment);
  }

  void UnsetVariable(const std::string& name) {
    // The = is part of the comparison, so unsetting PATH leaves a variable such as PATHS alone.
    std::erase_if(env_, [&](const std::string& e) { return StartsWith(e, name + "="); });
  }

  void InitEnvironment() {
    env_.clear();
    // Works on a copy; the runner's own environment stays as it is for the next case.
    for (char** e = environ; *e != nullptr; ++e) env_.push_back(*e);
    for (const char* name : kScrubbedVariables) UnsetVariable(name);
    SetVariable("TMPDIR=" + tmp_);
    // Recipes and $(MAKE) find the programs under test first.
    const char* path = std::getenv("PATH");
    std::string dirs = DirOf(VOREL_BIN);
    // The second directory is added only when it differs, so PATH does not list the same one
    // twice.
    if (DirOf(TOLVIX_BIN) != dirs) dirs += ":" + DirOf(TOLVIX_BIN);
    SetVariable("PATH=" + dirs + ":" + (path ? path : "/usr/bin:/bin"));
  }

  std::string Where(const Step& step) const { return WhereInCase(case_, step.line); }

  // Returns false when the case cannot go on.
  bool Execute(const Step& step) {
    std::error_code ec;
    switch (step.kind) {
      case StepKind::kFile: {
        std::string path = PathOf(step.words[0]);
        // The result is not checked because a missing directory makes the write below fail, and
        // that is reported.
        fs::create_directories(fs::path(path).parent_path(), ec);
        if (!WriteFile(path, Subst(step.text))) {
          ADD_FAILURE() << Where(step) << "cannot write " << path;
          return false;
        }
        return true;
      }
      case StepKind::kMkdir:
        for (const std::string& w : step.words) fs::create_directories(PathOf(w), ec);
        return true;
      case StepKind::kRemove:
        for (const std::string& w : step.words) {
          // remove_all returns how many entries it removed; 0 means there was nothing at that
          // path, which fails the step and ends the case.
          if (fs::remove_all(PathOf(w), ec) == 0) {
            ADD_FAILURE() << Where(step) << "rm: no such file " << w;
            return false;
          }
        }
        return true;
      case StepKind::kMtime:
        for (const std::string& w : step.words) {
          timespec times[2] = {{static_cast<time_t>(step.seconds), step.nanoseconds},
                               {static_cast<time_t>(step.seconds), step.nanoseconds}};
          // Sets access and modification time alike. For a symbolic link the link itself is
          // changed, not its target.
          if (utimensat(AT_FDCWD, PathOf(w).c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
            ADD_FAILURE() << Where(step) << "mtime: cannot set the time of " << w << ": "
                          << std::strerror(errno);
            return false;
          }
        }
        return true;
      case StepKind::kEnv:
        for (const std::string& w : step.words) SetVariable(Subst(w));
        return true;
      case StepKind::kUnset:
        for (const std::string& w : step.words) UnsetVariable(w);
        return true;
      case StepKind::kExists:
      case StepKind::kAbsent:
        for (const std::string& w : step.words) {
          // symlink_status does not follow links, so a link to a missing target counts as present.
          bool present = fs::exists(fs::symlink_status(PathOf(w), ec));
          if (present != (step.kind == StepKind::kExists))
            ADD_FAILURE() << Where(step) << w << (present ? " exists" : " does not exist")
                          << " after run " << runs_;
        }
        return true;
      case StepKind::kEnded:
        for (const std::string& w : step.words) CheckEnded(step, w);
        return true;
      case StepKind::kHolds: {
        std::string path = PathOf(step.words[0]);
        // Checked first because ReadFile gives empty text for a missing file, which would satisfy
        // an empty expectation.
        if (!fs::is_regular_file(path, ec)) {
          ADD_FAILURE() << Where(step) << step.words[0] << " is not a file after run " << runs_;
          return true;
        }
        std::string expected = Subst(step.text), actual = ReadFile(path);
        if (expected != actual)
          ADD_FAILURE() << Where(step) << step.words[0] << " after run " << runs_ << " differs ("
                        << FirstDifference(expected, actual) << ")\n  expected:\n"
                        << Visible(expected) << "  actual:\n"
                        << Visible(actual);
        return true;
      }
      case StepKind::kRun:
        return Run(step);
    }
    return true;
  }

  // The process whose id the file holds has ended (it gets a few seconds,
  // since a signal takes effect a little after it is sent). One still
  // there is killed, so that it does not outlive the case.
  void CheckEnded(const Step& step, const std::string& name) {
    std::string text = ReadFile(PathOf(name));
    char* end = nullptr;
    long pid = std::strtol(text.c_str(), &end, 10);
    // 0 and -1 would make kill address whole groups of processes, and 1 is the init process, so
    // such ids must not reach the calls below. An empty or missing file gives 0 and ends here too.
    // The number may be followed by a newline.
    if (pid <= 1 || (*end != 0 && *end != '\n')) {
      ADD_FAILURE() << Where(step) << name << " holds no process id after run " << runs_;
      return;
    }
    // 300 tries 10 ms apart give the process about three seconds.
    for (int i = 0; i < 300; ++i) {
      if (!ProcessAlive(pid)) return;
      usleep(10 * 1000);
    }
    kill(static_cast<pid_t>(pid), SIGKILL);
    ADD_FAILURE() << Where(step) << "process " << pid << " of " << name
                  << " is still running after run " << runs_;
  }

  static bool ProcessAlive(long pid) {
    // Signal 0 sends nothing and only checks that the process can be signalled.
    if (kill(static_cast<pid_t>(pid), 0) != 0) return false;
    // A process that has ended but was not yet collected is no longer running.
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The program name stands in parentheses and may contain some itself, so the last one is
    // taken. In "42 (sh) Z 1" it is at 6 and the state letter at 8. If the file cannot be read the
    // text is empty and the process counts as alive.
    size_t paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] != 'Z';
  }

  bool Run(const Step& step) {
    ++runs_;
    std::vector<std::string> args;
    std::string shown;
    for (const std::string& w : step.words) {
      args.push_back(Subst(w));
      shown += (shown.empty() ? "" : " ") + args.back();
    }
    // The parser has admitted only these two names. args[0] keeps the short name as argv[0], while
    // the full path is what gets executed.
    std::string program = args[0] == "vorel" ? VOREL_BIN : TOLVIX_BIN;
    // These files lie next to the work directory, not in it, so a case does not find them among
    // its own. The number keeps the runs of one case apart.
    std::string base = home_ + "/run" + std::to_string(runs_);
    std::string stdin_path = "/dev/null";
    if (step.has_stdin) {
      stdin_path = base + ".in";
      WriteFile(stdin_path, Subst(step.stdin_text));
    }
    RunResult r = Spawn(program, args, env_, dir_, stdin_path, base + ".out", base + ".err",
                        step.signal, step.signal_when, step.limit);
    std::string title = Where(step) + "run " + std::to_string(runs_) + ": " + shown + "\n";
    if (!r.trouble.empty()) {
      ADD_FAILURE() << title << "  " << r.trouble << "\n  stdout:\n"
                    << Visible(r.out) << "  stderr:\n"
                    << Visible(r.err);
      // Without an exit status the run did not finish properly, so the case stops here. Mismatches
      // below are all reported and the case goes on.
      return false;
    }
    CheckStream(title, "stdout", step.out, r.out);
    CheckStream(title, "stderr", step.err, r.err);
    if (r.status != step.status)
      ADD_FAILURE() << title << "  exit status " << r.status << ", expected " << step.status
                    << "\n  stdout:\n"
                    << Visible(r.out) << "  stderr:\n"
                    << Visible(r.err);
    return true;
  }

  void CheckStream(const std::string& title, const char* stream,
                   const std::vector<Expectation>& expectations, const std::string& actual) {
    // The default values mean an exact match with empty text.
    static const Expectation kEmpty;
    std::vector<Expectation> empty_only{kEmpty};
    for (const Expectation& e : expectations.empty() ? empty_only : expectations) {
      switch (e.kind) {
        // Demands nothing, but does not relax other expectations given for the same stream.
        case MatchKind::kAny:
          break;
        case MatchKind::kExact: {
          std::string expected = Subst(e.text);
          if (expected != actual)
            ADD_FAILURE() << title << "  " << stream << " differs ("
                          << FirstDifference(expected, actual) << ")\n  expected:\n"
                          << Visible(expected) << "  actual:\n"
                          << Visible(actual);
          break;
        }
        case MatchKind::kContains: {
          // The text ends with a newline unless the section has -n, so by default the match must
          // reach the end of a line.
          std::string expected = Subst(e.text);
          if (actual.find(expected) == std::string::npos)
            ADD_FAILURE() << title << "  " << stream << " does not contain\n"
                          << Visible(expected) << "  actual:\n"
                          << Visible(actual);
          break;
        }
        case MatchKind::kRegex:
          CheckRegexes(title, stream, e, actual);
          break;
      }
    }
  }

  // Each pattern must match a whole line, later than the line the pattern
  // before it matched; lines in between are not looked at.
  void CheckRegexes(const std::string& title, const char* stream, const Expectation& e,
                    const std::string& actual) {
    std::vector<std::string> lines = SplitLines(actual);
    size_t next = 0;
    for (const SourceLine& pattern : e.regexes) {
      std::regex re;
      try {
        re = std::regex(Subst(pattern.text, true));
      } catch (const std::regex_error& error) {
        ADD_FAILURE() << WhereInCase(case_, pattern.number) << "bad regex: " << error.what();
        return;
      }
      while (next < lines.size() && !std::regex_match(lines[next], re)) ++next;
      if (next == lines.size()) {
        ADD_FAILURE() << title << "  no line of " << stream << " matches /" << pattern.text
                      << "/ (in order)\n  actual:\n"
                      << Visible(actual);
        return;
      }
      // Moves past the matched line so that one line cannot satisfy two patterns.
      ++next;
    }
  }

  Case case_;
  // home_ contains the other two as work and tmp, beside the files of the runs.
  std::string home_, dir_, tmp_;
  // NAME=value entries; a change made by a step stays in force for all later runs of the case.
  std::vector<std::string> env_;
  int runs_ = 0;
};

// Stands in for tests that could not be built, so that a broken case file makes the test run fail.
class FailingTest : public testing::Test {
 public:
  explicit FailingTest(std::string message) : message_(std::move(message)) {}
  void TestBody() override { FAIL() << message_; }

 private:
  std::string message_;
};

// Leaves the temporary root behind only when it still holds failed cases.
class TempRootCleanup : public testing::Environment {
 public:
  void TearDown() override {
    // Empty when no case got as far as needing a directory.
    if (TempRoot.empty()) return;
    std::error_code ec;
    if (fs::is_empty(TempRoot, ec))
      fs::remove(TempRoot, ec);
    else
      std::printf("failed case directories kept under %s\n", TempRoot.c_str());
  }
};

void RegisterFailure(const std::string& name, const std::string& file, std::string message) {
  // The lambda holds its own copy of the message, since it is called long after this function has
  // returned.
  testing::RegisterTest("e2e", name.c_str(), nullptr, nullptr, file.c_str(), 1,
                        [message]() -> testing::Test* { return new FailingTest(message); });
}

void RegisterCases() {
  testing::AddGlobalTestEnvironment(new TempRootCleanup);
  std::vector<fs::path> files;
  std::error_code ec;
  // With the error code, a directory that cannot be read yields no entries instead of an exception
  // and ends in the failure registered below.
  for (const fs::directory_entry& entry : fs::directory_iterator(CASES_DIR, ec))
    if (entry.path().extension() == ".cases") files.push_back(entry.path());
  // Directory order is unspecified; sorting gives the tests the same order everywhere.
  std::sort(files.begin(), files.end());
  // Without this, a run that finds no cases would have nothing to fail and would pass.
  if (files.empty()) RegisterFailure("no_case_files", CASES_DIR, "no .cases files in " CASES_DIR);
  for (const fs::path& file : files) {
    std::vector<Case> cases;
    std::string stem = file.stem().string();
    std::string error = FileParser(file.string(), stem, &cases).Parse();
    if (!error.empty()) {
      RegisterFailure(stem + "_format", file.string(), error);
      continue;
    }
    for (Case& c : cases) {
      // Copied out first because the lambda below moves from c, and the order in which the
      // arguments are evaluated is unspecified.
      std::string name = c.test_name, path = c.path;
      int line = c.line;
      testing::RegisterTest("e2e", name.c_str(), nullptr, nullptr, path.c_str(), line,
                            [c = std::move(c)]() -> testing::Test* { return new CaseTest(c); });
    }
  }
}

// Runs during static initialisation, so the tests are registered before main starts GoogleTest.
// Globals in a file are initialised from top to bottom, so those that RegisterCases needs must be
// defined above this line.
const bool Registered = (RegisterCases(), true);

}  // namespace
