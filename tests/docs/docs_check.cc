// Keeps the manual and its example cases one source.
//
//   docs_check DOCS_DIR CASES_DIR
//
// In every DOCS_DIR/*.md, a line holding only the comment
//
//   <!-- case: manual_macros.append -->
//
// names a case (file manual_macros.cases, case append) and must be followed
// by a fenced block. The block has to appear, as consecutive whole lines, in
// the transcript of that case: the case read as a shell session, where
//
//   --- file NAME, --- holds NAME   become   $ cat NAME   (then the body)
//   --- run ARGS                    becomes  $ ARGS
//   --- env A=B ...                 becomes  $ export A=B ...
//   --- mtime S NAME...             becomes  $ touch -d @S NAME...
//   --- mkdir NAME..., --- rm NAME... become $ mkdir ..., $ rm -r ...
//   --- status N                    becomes  $ echo $?   then N
//   --- stdout, --- stderr          only their bodies remain
//
// and every other section line is left out. A comment that shares its line
// with other text (a row of a table) ties the `code spans` after it on that
// line to the case: each must occur somewhere in the transcript.
//
// Every case of CASES_DIR/manual_*.cases must be named somewhere in the
// manual, so that no example is tested without being shown.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> words;
  std::istringstream in(s);
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// A table cell: \n newline, \t tab, \s blank, \| bar, \\ backslash.
std::string DecodeCell(const std::string& cell) {
  std::string out;
  for (size_t i = 0; i < cell.size(); ++i) {
    if (cell[i] == '\\' && i + 1 < cell.size()) {
      char c = cell[++i];
      switch (c) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 's': out += ' '; break;
        case '|': out += '|'; break;
        case '\\': out += '\\'; break;
        default: out += '\\'; out += c; break;
      }
    } else {
      out += cell[i];
    }
  }
  return out;
}

std::vector<std::string> SplitRow(const std::string& row) {
  std::vector<std::string> cells;
  std::string cell;
  for (size_t i = 0; i < row.size(); ++i) {
    if (row[i] == '\\' && i + 1 < row.size()) {
      cell += row[i];
      cell += row[++i];
    } else if (row[i] == '|') {
      cells.push_back(DecodeCell(Trim(cell)));
      cell.clear();
    } else {
      cell += row[i];
    }
  }
  cells.push_back(DecodeCell(Trim(cell)));
  return cells;
}

// The cases of one file, by name, as their lines after the === line.
std::map<std::string, std::vector<std::string>> ReadCases(const std::string& text) {
  std::map<std::string, std::vector<std::string>> cases;
  std::map<std::string, std::string> templates;
  std::vector<std::string> lines = SplitLines(text);
  for (size_t i = 0; i < lines.size();) {
    if (!StartsWith(lines[i], "=== ")) { ++i; continue; }
    std::vector<std::string> head = Words(lines[i].substr(4));
    size_t j = i + 1;
    while (j < lines.size() && !StartsWith(lines[j], "=== ")) ++j;
    std::vector<std::string> body(lines.begin() + i + 1, lines.begin() + j);
    if (head.size() == 2 && head[0] == "template") {
      std::string joined;
      for (const std::string& l : body) joined += l + "\n";
      templates[head[1]] = joined;
    } else if (head.size() == 2 && head[0] == "table") {
      std::vector<std::string> columns;
      for (const std::string& row : body) {
        if (Trim(row).empty() || Trim(row)[0] == '#') continue;
        std::vector<std::string> cells = SplitRow(row);
        if (columns.empty()) { columns = cells; continue; }
        std::string filled = templates[head[1]];
        for (size_t c = 1; c < columns.size() && c < cells.size(); ++c) {
          std::string key = "@" + columns[c] + "@";
          for (size_t at = 0; (at = filled.find(key, at)) != std::string::npos;
               at += cells[c].size())
            filled.replace(at, key.size(), cells[c]);
        }
        cases[cells[0]] = SplitLines(filled);
      }
    } else if (!head.empty()) {
      cases[head[0]] = body;
    }
    i = j;
  }
  return cases;
}

// The case read as a shell session (see the top of this file).
std::vector<std::string> Transcript(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    if (!StartsWith(line, "--- ")) {
      std::string text = line;
      size_t slashes = text.find_first_not_of('\\');
      if (slashes != std::string::npos && slashes > 0 &&
          (text.compare(slashes, 4, "--- ") == 0 || text.compare(slashes, 4, "=== ") == 0))
        text.erase(0, 1);
      out.push_back(text);
      continue;
    }
    std::vector<std::string> w = Words(line.substr(4));
    if (w.empty()) continue;
    std::string key = w[0];
    std::vector<std::string> args(w.begin() + 1, w.end());
    if (!args.empty() && args[0] == "-n" && (key == "file" || key == "holds"))
      args.erase(args.begin());
    auto joined = [&args]() {
      std::string s;
      for (const std::string& a : args) s += " " + a;
      return s;
    };
    if (key == "file" || key == "holds") {
      out.push_back("$ cat" + joined());
    } else if (key == "run") {
      out.push_back("$ " + Trim(line.substr(line.find("run") + 3)));
    } else if (key == "env") {
      out.push_back("$ export" + joined());
    } else if (key == "mtime" && !args.empty()) {
      std::string s = "$ touch -d @" + args[0];
      for (size_t k = 1; k < args.size(); ++k) s += " " + args[k];
      out.push_back(s);
    } else if (key == "mkdir") {
      out.push_back("$ mkdir" + joined());
    } else if (key == "rm") {
      out.push_back("$ rm -r" + joined());
    } else if (key == "status" && !args.empty()) {
      out.push_back("$ echo $?");
      out.push_back(args[0]);
    }
  }
  return out;
}

bool ContainsRun(const std::vector<std::string>& hay, const std::vector<std::string>& needle) {
  if (needle.empty()) return true;
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

struct Checker {
  fs::path cases_dir;
  std::map<std::string, std::map<std::string, std::vector<std::string>>> files;
  std::set<std::string> named;
  std::map<std::string, std::vector<std::string>> transcripts;
  int failures = 0;
  int blocks = 0;
  int spans = 0;

  const std::vector<std::string>* Find(const std::string& ref) {
    size_t dot = ref.find('.');
    if (dot == std::string::npos) return nullptr;
    std::string file = ref.substr(0, dot);
    auto it = files.find(file);
    if (it == files.end()) {
      fs::path path = cases_dir / (file + ".cases");
      if (!fs::exists(path)) return nullptr;
      it = files.emplace(file, ReadCases(ReadFile(path))).first;
    }
    auto c = it->second.find(ref.substr(dot + 1));
    return c == it->second.end() ? nullptr : &c->second;
  }

  void Fail(const fs::path& doc, size_t line, const std::string& what) {
    std::cerr << doc.filename().string() << ":" << line << ": " << what << "\n";
    ++failures;
  }

  // The transcript of a named case, or null (reported) when there is none.
  const std::vector<std::string>* Named(const fs::path& doc, size_t line, const std::string& ref) {
    named.insert(ref);
    const std::vector<std::string>* c = Find(ref);
    if (c == nullptr) {
      Fail(doc, line, "no case " + ref);
      return nullptr;
    }
    transcripts[ref] = Transcript(*c);
    return &transcripts[ref];
  }

  void CheckBlock(const fs::path& doc, const std::vector<std::string>& lines, size_t& i,
                  const std::string& ref) {
    const std::vector<std::string>* transcript = Named(doc, i + 1, ref);
    if (transcript == nullptr) return;
    size_t fence = i + 1;
    while (fence < lines.size() && Trim(lines[fence]).empty()) ++fence;
    if (fence >= lines.size() || !StartsWith(lines[fence], "```")) {
      Fail(doc, i + 1, "case " + ref + " is not followed by a fenced block");
      return;
    }
    std::vector<std::string> block;
    size_t end = fence + 1;
    while (end < lines.size() && !StartsWith(lines[end], "```")) block.push_back(lines[end++]);
    ++blocks;
    if (!ContainsRun(*transcript, block)) {
      std::string shown;
      for (const std::string& l : *transcript) shown += "    " + l + "\n";
      Fail(doc, fence + 1, "block is not in case " + ref + "; its transcript:\n" + shown);
    }
    i = end;
  }

  // The code spans of `text` must all occur in the transcript of `ref`.
  void CheckSpans(const fs::path& doc, size_t line, const std::string& ref,
                  const std::string& text) {
    const std::vector<std::string>* transcript = Named(doc, line, ref);
    if (transcript == nullptr) return;
    std::string all;
    for (const std::string& l : *transcript) all += l + "\n";
    // Code spans as markdown reads them: a run of backticks up to the next
    // run of the same length; one blank inside each end is padding.
    for (size_t b = text.find('`'); b != std::string::npos;) {
      size_t n = text.find_first_not_of('`', b);
      if (n == std::string::npos) break;
      std::string ticks = text.substr(b, n - b);
      size_t e = n;
      while ((e = text.find(ticks, e)) != std::string::npos &&
             e + ticks.size() < text.size() && text[e + ticks.size()] == '`')
        e = text.find_first_not_of('`', e);
      if (e == std::string::npos) break;
      std::string raw = text.substr(n, e - n);
      if (raw.size() >= 2 && raw.front() == ' ' && raw.back() == ' ')
        raw = raw.substr(1, raw.size() - 2);
      // A bar inside a table cell is written \|.
      std::string span;
      for (size_t k = 0; k < raw.size(); ++k)
        if (!(raw[k] == '\\' && k + 1 < raw.size() && raw[k + 1] == '|')) span += raw[k];
      ++spans;
      if (all.find(span) == std::string::npos)
        Fail(doc, line, "`" + span + "` is not in case " + ref);
      b = text.find('`', e + ticks.size());
    }
  }

  void CheckDoc(const fs::path& doc) {
    std::vector<std::string> lines = SplitLines(ReadFile(doc));
    const std::string open = "<!-- case: ";
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      // Each comment on the line (one written inside a code span, as in
      // prose about the comments, does not count) covers the text up to
      // the next comment.
      std::vector<std::pair<size_t, size_t>> marks;  // comment start, its end
      for (size_t at = line.find(open); at != std::string::npos; at = line.find(open, at + 1)) {
        if (at > 0 && line[at - 1] == '`') continue;
        size_t close = line.find(" -->", at);
        if (close == std::string::npos) {
          Fail(doc, i + 1, "unclosed case comment");
          break;
        }
        marks.emplace_back(at, close + 4);
      }
      if (marks.empty()) continue;
      auto ref_of = [&line, &open](std::pair<size_t, size_t> m) {
        return Trim(line.substr(m.first + open.size(), m.second - 4 - m.first - open.size()));
      };
      if (marks.size() == 1 && Trim(line) == line.substr(marks[0].first, marks[0].second - marks[0].first)) {
        CheckBlock(doc, lines, i, ref_of(marks[0]));
        continue;
      }
      for (size_t m = 0; m < marks.size(); ++m) {
        size_t to = m + 1 < marks.size() ? marks[m + 1].first : line.size();
        CheckSpans(doc, i + 1, ref_of(marks[m]), line.substr(marks[m].second, to - marks[m].second));
      }
    }
  }
};

// The anchor that a markdown heading gets: lower case, blanks become
// hyphens, and every character but letters, digits, '-' and '_' goes.
std::string Slug(const std::string& heading) {
  std::string slug;
  for (unsigned char c : heading) {
    if (std::isalnum(c) || c == '-' || c == '_') slug += static_cast<char>(std::tolower(c));
    else if (c == ' ') slug += '-';
  }
  return slug;
}

std::set<std::string> Anchors(const fs::path& page) {
  std::set<std::string> anchors;
  bool fenced = false;
  for (const std::string& line : SplitLines(ReadFile(page))) {
    if (StartsWith(line, "```")) fenced = !fenced;
    if (fenced || !StartsWith(line, "#")) continue;
    size_t text = line.find_first_not_of('#');
    if (text != std::string::npos) anchors.insert(Slug(Trim(line.substr(text))));
  }
  return anchors;
}

// Links between the pages, [text](page.md#anchor) or (#anchor), must lead
// to a heading. A page that is not there yet is passed over: other pages
// of the manual come with the features they describe.
int CheckLinks(const fs::path& doc) {
  int failures = 0;
  std::vector<std::string> lines = SplitLines(ReadFile(doc));
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    for (size_t at = line.find("]("); at != std::string::npos; at = line.find("](", at + 2)) {
      size_t end = line.find(')', at);
      if (end == std::string::npos) break;
      std::string target = line.substr(at + 2, end - at - 2);
      if (target.find("://") != std::string::npos) continue;
      size_t hash = target.find('#');
      std::string file = target.substr(0, hash);
      if (hash == std::string::npos || (!file.empty() && file.size() < 3) ||
          (!file.empty() && file.compare(file.size() - 3, 3, ".md") != 0))
        continue;
      fs::path page = file.empty() ? doc : doc.parent_path() / file;
      if (!fs::exists(page)) continue;
      if (!Anchors(page).count(target.substr(hash + 1))) {
        std::cerr << doc.filename().string() << ":" << i + 1 << ": no heading for " << target << "\n";
        ++failures;
      }
    }
  }
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: docs_check DOCS_DIR CASES_DIR\n";
    return 2;
  }
  for (int i = 1; i < 3; ++i)
    if (std::error_code ec; !fs::is_directory(argv[i], ec)) {
      std::cerr << "docs_check: " << argv[i] << " is no directory\n";
      return 2;
    }
  Checker checker;
  checker.cases_dir = argv[2];
  std::vector<fs::path> docs;
  for (const auto& e : fs::recursive_directory_iterator(argv[1]))
    if (e.path().extension() == ".md") docs.push_back(e.path());
  std::sort(docs.begin(), docs.end());
  for (const fs::path& doc : docs) {
    checker.CheckDoc(doc);
    checker.failures += CheckLinks(doc);
  }

  for (const auto& e : fs::directory_iterator(checker.cases_dir)) {
    std::string name = e.path().filename().string();
    if (!StartsWith(name, "manual_") || e.path().extension() != ".cases") continue;
    std::string file = e.path().stem().string();
    for (const auto& [case_name, body] : ReadCases(ReadFile(e.path())))
      if (!checker.named.count(file + "." + case_name)) {
        std::cerr << name << ": case " << case_name << " is shown nowhere in the manual\n";
        ++checker.failures;
      }
  }
  std::cout << checker.blocks << " example blocks and " << checker.spans
            << " example spans checked against their cases\n";
  return checker.failures == 0 ? 0 : 1;
}
