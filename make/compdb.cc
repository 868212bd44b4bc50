/*
 * Turns shell command lines into compilation database entries and writes them as JSON.
 * CollectCommand passes a line and the current directory to FindCompileCommands, which splits it
 * into simple commands and returns an entry per source file of each compiler call; these gather in
 * Recorded. PrepareCollecting has to run before WriteCompileCommands, since it settles through
 * PartHandle and HandsIn whether this run appends its entries to an inherited scratch file or
 * merges that file's entries with its own and writes the list. ResetCompileCommands clears this
 * shared state.
 */
#include "make/compdb.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "core/config.h"
#include "core/diag.h"
#include "core/settings.h"
#include "core/strings.h"
#include "expand/expand.h"
#include "sys/os.h"
#include "sys/scratch.h"
#include "sys/stdio_redirect.h"

bool CollectingCommands = false;

namespace {

std::vector<CompileCommand> Recorded;
std::vector<std::string> Compilers;
bool CompilersKnown = false;

// Recursive runs append their commands to a scratch file that they inherit
// as the descriptor kPartVariable names; the run that started collecting
// reads it at the end.
constexpr const char* kPartVariable = "VOREL_COMPDB_FD";
// Below 0 there is no scratch file, and WriteCompileCommands then writes what this run recorded by
// itself.
int PartHandle = -1;
bool HandsIn = false;  // a recursive run: its commands go to PartHandle

struct Word {
  std::string text;
  bool plain = true;  // no quote or escape: may be an operator or assignment
};

// Splits a shell command into simple commands of words, the way sh reads
// them: quotes and backslashes, and ; & | && || ( ) and newlines between
// commands. A redirection and its file are left out of the words.
std::vector<std::vector<Word>> SplitCommands(const char* s) {
  // The last element is the command being filled. end_command opens another only when this one has
  // words, so the second character of "&&" adds nothing.
  std::vector<std::vector<Word>> commands(1);
  Word word;
  bool in_word = false, skip_next = false;
  auto end_word = [&] {
    if (!in_word) return;
    if (skip_next)
      skip_next = false;
    else
      commands.back().push_back(word);
    word = Word{};
    in_word = false;
  };
  auto end_command = [&] {
    end_word();
    if (!commands.back().empty()) commands.emplace_back();
  };
  for (const char* p = s; *p;) {
    char c = *p;
    if (c == ' ' || c == '\t') {
      end_word();
      ++p;
    } else if (c == '\\') {
      // A continued line adds no character and ends no word.
      if (p[1] == '\n') {
        p += 2;
        continue;
      }
      if (p[1] != 0) word.text += p[1];
      word.plain = false;
      in_word = true;
      p += p[1] != 0 ? 2 : 1;
    } else if (c == '\'') {
      const char* q = std::strchr(p + 1, '\'');
      // Without a closing quote the rest of the string becomes the text, and the step below stops
      // on the terminator instead of passing it.
      size_t n = q != nullptr ? static_cast<size_t>(q - p - 1) : std::strlen(p + 1);
      word.text.append(p + 1, n);
      word.plain = false;
      in_word = true;
      p += n + 1 + (q != nullptr);
    } else if (c == '"') {
      ++p;
      while (*p && *p != '"') {
        // Before other characters the backslash itself stays in the text. p[1] is tested for 0
        // first because strchr also finds the terminator.
        if (*p == '\\' && p[1] != 0 && std::strchr("$`\"\\\n", p[1]) != nullptr) {
          if (p[1] != '\n') word.text += p[1];
          p += 2;
        } else {
          word.text += *p++;
        }
      }
      if (*p == '"') ++p;
      word.plain = false;
      in_word = true;
    } else if (std::strchr(";&|()\n", c) != nullptr) {
      end_command();
      ++p;
    } else if (c == '<' || c == '>') {
      // "2>file", ">file", "> file", ">>file", ">&2": the file is no argument.
      bool fd_digits =
          in_word && word.plain && word.text.find_first_not_of("0123456789") == std::string::npos;
      // In "2>err.log" the 2 names a descriptor and is dropped; in "a.c>log" the word a.c ends
      // here and is kept.
      if (fd_digits)
        word = Word{}, in_word = false;
      else
        end_word();
      while (*p == '<' || *p == '>') ++p;
      if (*p == '&') ++p;
      skip_next = true;
      while (*p == ' ' || *p == '\t') ++p;
    } else {
      word.text += c;
      in_word = true;
      ++p;
    }
  }
  end_word();
  if (commands.back().empty()) commands.pop_back();
  return commands;
}

std::string_view BaseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool EndsWith(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// gcc, x86_64-linux-gnu-g++, clang++-15, cc ...
bool IsCompilerName(std::string_view path, const std::vector<std::string>& compilers) {
  std::string_view base = BaseName(path);
  for (const std::string& c : compilers)
    if (!c.empty() && base == BaseName(c)) return true;
  // clang++-15 is cut to clang++. In x86_64-linux-gnu-g++ letters follow the last dash, so nothing
  // is cut and the ending "-g++" matches below; the dash in that ending keeps a name like mygcc
  // out.
  size_t dash = base.rfind('-');
  if (dash != std::string_view::npos && dash + 1 < base.size() &&
      base.find_first_not_of("0123456789.", dash + 1) == std::string_view::npos)
    base = base.substr(0, dash);  // a version suffix
  static constexpr std::string_view kNames[] = {"cc", "c++", "gcc", "g++", "clang", "clang++"};
  for (std::string_view n : kNames)
    if (base == n || EndsWith(base, std::string("-").append(n))) return true;
  return false;
}

bool IsSourceName(std::string_view w) {
  static constexpr std::string_view kExts[] = {".c",   ".cc",  ".cp", ".cpp",
                                               ".cxx", ".c++", ".C",  ".CPP"};
  if (w.empty() || w[0] == '-') return false;
  // The size test must come before the index, which would wrap below 0 for a bare ".c". The slash
  // test turns down dir/.c, a name with nothing before its suffix.
  for (std::string_view e : kExts)
    if (EndsWith(w, e) && w.size() > e.size() && w[w.size() - e.size() - 1] != '/') return true;
  return false;
}

// Options whose value is the next word.
bool TakesSeparateValue(std::string_view w) {
  static constexpr std::string_view kOpts[] = {
      "-o", "-MF", "-MT",      "-MQ",     "-include",   "-imacros", "-x",       "-I",
      "-D", "-U",  "-isystem", "-iquote", "-idirafter", "-L",       "-Xlinker", "-Xpreprocessor"};
  // Whole words are compared: -Iinc carries its own value and must not take the next word with it.
  for (std::string_view o : kOpts)
    if (w == o) return true;
  return false;
}

// The directory path after "cd path" from directory, with "." and ".."
// taken out by name.
std::string Joined(const std::string& directory, const std::string& path) {
  std::filesystem::path p = !path.empty() && path[0] == '/'
                                ? std::filesystem::path(path)
                                : std::filesystem::path(directory) / path;
  std::string s = p.lexically_normal().string();
  // "/w/sub" joined with ".." normalizes to "/w/", which becomes "/w" here; the size test keeps
  // the root "/".
  if (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

void AppendJsonString(std::string& out, std::string_view s) {
  out += '"';
  // Unsigned, so that bytes from 0x80 up do not count as below 0x20 and are copied unchanged.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

const std::vector<std::string>& KnownCompilers() {
  if (!CompilersKnown) {
    // Set apart from the list, so that two empty macros are not expanded again for each command.
    CompilersKnown = true;
    for (const char* name : {"$(CC)", "$(CXX)"}) {
      char* x = ExpandText(name);
      // "gcc -m32" gives "gcc", since IsCompilerName compares a program name without arguments.
      std::string first(x, std::strcspn(x, " \t"));
      FreeStr(x);
      if (!first.empty()) Compilers.push_back(first);
    }
  }
  return Compilers;
}

// The hand-in format: one field a line, its kind letter first (D directory,
// F file, O output, A argument, E end of the command), with newline and
// backslash escaped.
void AppendField(std::string& out, char kind, std::string_view value) {
  out += kind;
  for (char c : value) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  out += '\n';
}

std::string Unescaped(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // An escape is read as a pair: a backslash and the letter n in a value arrive as two
    // backslashes and n, and come back as those two characters, not as a newline.
    if (s[i] == '\\' && i + 1 < s.size()) {
      ++i;
      out += s[i] == 'n' ? '\n' : s[i];
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string HandInText(const std::vector<CompileCommand>& commands) {
  std::string out;
  for (const CompileCommand& c : commands) {
    AppendField(out, 'D', c.directory);
    AppendField(out, 'F', c.file);
    AppendField(out, 'O', c.output);
    for (const std::string& a : c.arguments) AppendField(out, 'A', a);
    out += "E\n";
  }
  return out;
}

void ReadHandIns(const std::string& text, std::vector<CompileCommand>& into) {
  CompileCommand c;
  size_t start = 0;
  // Text after the last newline is ignored and an entry is stored at its E line, so a record cut
  // short at the end is dropped.
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string_view line(text.data() + start, end - start);
    if (line.empty()) continue;
    std::string value = Unescaped(line.substr(1));
    switch (line[0]) {
      case 'D':
        c.directory = value;
        break;
      case 'F':
        c.file = value;
        break;
      case 'O':
        c.output = value;
        break;
      case 'A':
        c.arguments.push_back(value);
        break;
      case 'E':
        into.push_back(std::move(c));
        // A lines append, so the next entry must start with an empty argument list, which a
        // moved-from one does not promise.
        c = CompileCommand{};
        break;
      default:
        break;
    }
  }
}

}  // namespace

void StartCollecting() {
  CollectingCommands = true;
  TraceOnly = true;
  ForceUpdate = true;
}

void PrepareCollecting() {
  if (const char* part = GetEnv(kPartVariable); part != nullptr && *part != 0) {
    char* end = nullptr;
    long fd = std::strtol(part, &end, 10);
    // The whole value must be a number: "12x" stops at x and is turned down. The range is checked
    // before the cast to int. A value that fails is ignored, and the run goes on as if none were
    // set.
    if (*end == 0 && fd > 0 && fd < 1 << 20 && IsSharedScratch(static_cast<int>(fd))) {
      StartCollecting();
      TouchOnly = CheckOnly = false;
      PartHandle = static_cast<int>(fd);
      HandsIn = true;
      return;
    }
  }
  if (!CollectingCommands) return;
  // Collecting changes no file and always writes its list: a -t or -q given
  // as well has nothing to do (-t would touch even the sources).
  TouchOnly = CheckOnly = false;
  // Without the scratch file recursive runs cannot hand anything in, and
  // do not collect: they are not told to.
  PartHandle = CreateSharedScratch(nullptr);
  if (PartHandle < 0) return;
  // When the number cannot be passed on, forgetting the handle makes WriteCompileCommands skip
  // reading the file.
  if (PutEnv(kPartVariable, std::to_string(PartHandle).c_str()) != 0) PartHandle = -1;
}

std::vector<CompileCommand> FindCompileCommands(const char* command, const std::string& directory,
                                                const std::vector<std::string>& compilers) {
  std::vector<CompileCommand> found;
  // Carried from command to command: from /w, "cd sub && cc -c a.c; cd .. ; cc -c b.c" puts a.c in
  // /w/sub and b.c in /w.
  std::string dir = directory;
  for (std::vector<Word>& words : SplitCommands(command)) {
    size_t first = 0;
    // Finding '=' also proves that the text is not empty before its first character is read.
    while (first < words.size() && words[first].plain &&
           words[first].text.find('=') != std::string::npos && words[first].text[0] != '=' &&
           words[first].text[0] != '-')
      ++first;  // NAME=value before the command
    if (first < words.size() && words[first].text == "cd") {
      if (first + 1 < words.size()) dir = Joined(dir, words[first + 1].text);
      continue;
    }
    for (; first < words.size(); ++first) {  // launchers in front of the compiler
      std::string_view base = BaseName(words[first].text);
      if (base != "ccache" && base != "distcc" && base != "env") break;
    }
    if (first >= words.size() || !IsCompilerName(words[first].text, compilers)) continue;
    std::vector<std::string> args;
    std::vector<std::string> sources;
    std::string output;
    bool preprocess_only = false;
    for (size_t i = first; i < words.size(); ++i) {
      const std::string& w = words[i].text;
      // The list starts at the compiler, so assignments and launchers before it stay out of the
      // entry.
      args.push_back(w);
      if (i == first) continue;
      // Exact matches: -MMD, which writes dependencies during a real compile, does not count.
      if (w == "-E" || w == "-M" || w == "-MM") preprocess_only = true;
      // The value is stepped over before the source test: in "-include pre.c -c a.c" the only
      // source is a.c.
      if (TakesSeparateValue(w) && i + 1 < words.size()) {
        if (w == "-o") output = words[i + 1].text;
        args.push_back(words[++i].text);
        continue;
      }
      if (IsSourceName(w)) sources.push_back(w);
    }
    if (preprocess_only) continue;
    // "cc -o prog a.c b.c" gives two entries with the same arguments and output; a link of .o
    // files has no source and gives none.
    for (const std::string& src : sources) found.push_back({dir, args, src, output});
  }
  return found;
}

std::string CompileCommandsJson(const std::vector<CompileCommand>& commands) {
  std::string out = "[";
  for (size_t i = 0; i < commands.size(); ++i) {
    const CompileCommand& c = commands[i];
    out += i == 0 ? "\n" : ",\n";
    out += "  {\n    \"directory\": ";
    AppendJsonString(out, c.directory);
    out += ",\n    \"arguments\": [";
    for (size_t a = 0; a < c.arguments.size(); ++a) {
      if (a != 0) out += ", ";
      AppendJsonString(out, c.arguments[a]);
    }
    out += "],\n    \"file\": ";
    AppendJsonString(out, c.file);
    if (!c.output.empty()) {
      out += ",\n    \"output\": ";
      AppendJsonString(out, c.output);
    }
    out += "\n  }";
  }
  out += commands.empty() ? "]\n" : "\n]\n";
  return out;
}

bool CollectCommand(const char* cmd) {
  if (!CollectingCommands) return false;
  const char* cwd = GetCwd();
  for (CompileCommand& c : FindCompileCommands(cmd, cwd != nullptr ? cwd : "", KnownCompilers()))
    Recorded.push_back(std::move(c));
  return true;
}

int WriteCompileCommands() {
  if (HandsIn) {
    if (AppendToScratch(PartHandle, HandInText(Recorded)) == 0) return 0;
    ReportError("Cannot hand the compile commands to the parent run");
    return -1;
  }
  if (PartHandle >= 0) ReadHandIns(ReadScratch(PartHandle), Recorded);
  std::string text = CompileCommandsJson(Recorded);
  std::string name = Joined(MakeDir != nullptr ? MakeDir : "", "compile_commands.json");
  // Written under a second name and renamed last, so that a failed write leaves an earlier list as
  // it was.
  std::string temp = name + ".new";
  FILE* f = OpenForWriting(temp.c_str());
  bool ok = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose writes out what is still buffered, so a full disk may show up only here; it has to come
  // before the rename.
  if (f != nullptr && std::fclose(f) != 0) ok = false;
  if (ok && RenamePath(temp.c_str(), name.c_str()) == 0) return 0;
  if (f != nullptr) (void)RemovePath(temp.c_str());
  ReportError("Cannot open file %s for write", name.c_str());
  return -1;
}

void ResetCompileCommands() {
  Recorded.clear();
  PartHandle = -1;
  HandsIn = false;
  // List and flag go together: with the flag left set, KnownCompilers would keep returning the
  // empty list.
  Compilers.clear();
  CompilersKnown = false;
}
