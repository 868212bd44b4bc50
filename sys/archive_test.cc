#include "sys/archive.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// One member: a 60-byte header, the data, and the padding to an even offset.
std::string Member(const std::string& name, long date, const std::string& data) {
  char h[61];
  std::snprintf(h, sizeof h, "%-16s%-12ld%-6s%-6s%-8s%-10zu`\n", name.c_str(), date, "0", "0",
                "100644", data.size());
  std::string m = std::string(h, 60) + data;
  if (m.size() % 2 != 0) m += '\n';
  return m;
}

std::string Be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}
std::string Le32(uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}

// A GNU archive: the symbol table, the long-name table, a member with a
// short name and one with a long name. The symbol table's size is known in
// advance, so the offsets it holds can be computed before it is written.
std::string GnuArchive() {
  std::string long_names = "a_member_with_a_long_name.o/\n";
  std::string names = std::string("short_fn") + '\0' + "long_fn" + '\0';
  size_t symtab_size = 4 + 2 * 4 + names.size();
  size_t first = 8 + 60 + symtab_size + (symtab_size & 1);
  std::string names_member = Member("//", 0, long_names);
  std::string short_member = Member("short.o/", 1500, "abc");  // odd: padded
  uint32_t short_at = static_cast<uint32_t>(first + names_member.size());
  uint32_t long_at = static_cast<uint32_t>(short_at + short_member.size());
  std::string symtab = Be32(2) + Be32(short_at) + Be32(long_at) + names;
  return "!<arch>\n" + Member("/", 0, symtab) + names_member + short_member +
         Member("/0", 0, "defg");
}

TEST(Archive, GnuNamesTimesAndSymbols) {
  ArchiveIndex a;
  ASSERT_TRUE(ParseArchiveBytes(GnuArchive(), &a));
  ASSERT_EQ(a.members.size(), 2u);
  EXPECT_EQ(a.members[0].name, "short.o");
  EXPECT_EQ(a.members[0].date, 1500);
  EXPECT_EQ(a.members[1].name, "a_member_with_a_long_name.o");
  EXPECT_EQ(a.members[1].date, 0);  // a deterministic archiver records no time
  EXPECT_TRUE(a.has_symbols);
  EXPECT_EQ(a.symbols.at("short_fn"), 0u);
  EXPECT_EQ(a.symbols.at("long_fn"), 1u);
  EXPECT_EQ(a.by_name.at("a_member_with_a_long_name.o"), 1u);
}

TEST(Archive, BsdNamesAndSymbols) {
  // __.SYMDEF SORTED under a long name; one member with a long name kept at
  // the start of its data, one with a plain name.
  std::string symdef_name = "__.SYMDEF SORTED";
  std::string strings = std::string("bsd_fn") + '\0';
  std::string body_len = std::to_string(symdef_name.size());
  size_t symtab_data = symdef_name.size() + 4 + 8 + 4 + strings.size();
  uint32_t first = static_cast<uint32_t>(8 + 60 + symtab_data + (symtab_data & 1));
  std::string long_name = "bsd_long_member.o";
  std::string long_member =
      Member("#1/" + std::to_string(long_name.size()), 700, long_name + "data");
  std::string symtab = symdef_name + Le32(8) + Le32(0) + Le32(first) +
                       Le32(static_cast<uint32_t>(strings.size())) + strings;
  std::string bytes = "!<arch>\n" + Member("#1/" + body_len, 0, symtab) + long_member +
                      Member("plain.o", 800, "xy");
  ArchiveIndex a;
  ASSERT_TRUE(ParseArchiveBytes(bytes, &a));
  ASSERT_EQ(a.members.size(), 2u);
  EXPECT_EQ(a.members[0].name, "bsd_long_member.o");
  EXPECT_EQ(a.members[0].date, 700);
  EXPECT_EQ(a.members[1].name, "plain.o");
  EXPECT_TRUE(a.has_symbols);
  EXPECT_EQ(a.symbols.at("bsd_fn"), 0u);
}

TEST(Archive, ThinMembersKeepNoData) {
  std::string thin = "!<thin>\n" + Member("//", 0, "obj/long_thin_member.o/\n");
  // The header gives the size of the outside file; no data follows it.
  std::string h = Member("/0", 900, std::string(5000, 'x')).substr(0, 60);
  ArchiveIndex a;
  ASSERT_TRUE(ParseArchiveBytes(thin + h + Member("b.o/", 0, "").substr(0, 60), &a));
  ASSERT_EQ(a.members.size(), 2u);
  EXPECT_EQ(a.members[0].name, "long_thin_member.o");
  EXPECT_EQ(a.members[0].date, 900);
  EXPECT_FALSE(a.has_symbols);
}

TEST(Archive, DamagedOrCutShortIsRefused) {
  std::string good = GnuArchive();
  ArchiveIndex a;
  // Every cut, except just before a header (or before the byte that pads
  // odd data), leaves a damaged archive.
  ASSERT_TRUE(ParseArchiveBytes(good, &a));
  std::vector<size_t> boundaries = {8, a.members[0].header, a.members[1].header,
                                    a.members[0].header - Member("//", 0, "a_member_with_a_long_name.o/\n").size()};
  for (size_t n = 0; n < good.size(); ++n) {
    auto at = [&](size_t k) { return std::find(boundaries.begin(), boundaries.end(), k) != boundaries.end(); };
    bool boundary = at(n) || (n > 8 && at(n + 1) && good[n] == '\n');
    EXPECT_EQ(ParseArchiveBytes(good.substr(0, n), &a), boundary) << "cut at " << n;
  }
  struct Damage {
    size_t at;
    std::string bytes;
    const char* what;
  } damages[] = {
      {8 + 58, "x", "header end mark"},
      {8 + 48, "1x", "size field"},
      {8 + 16, "-5", "date field"},
      {8 + 60, std::string("\xff\xff\xff\xff", 4), "symbol count"},
      {0, "!<arcx>", "magic"},
  };
  for (const Damage& d : damages) {
    std::string bad = good;
    bad.replace(d.at, d.bytes.size(), d.bytes);
    EXPECT_FALSE(ParseArchiveBytes(bad, &a)) << d.what;
  }
  // A long name that points outside the long-name table.
  std::string outside = "!<arch>\n" + Member("//", 0, "x.o/\n") + Member("/99", 0, "ab");
  EXPECT_FALSE(ParseArchiveBytes(outside, &a));
  // A symbol table whose names run out.
  std::string short_names = "!<arch>\n" + Member("/", 0, Be32(3) + Be32(8) + Be32(8) + Be32(8) + "f");
  EXPECT_FALSE(ParseArchiveBytes(short_names, &a));
}

TEST(Archive, LoadAndSetAMemberDate) {
  char tmpl[] = "/tmp/vorel_arXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  std::string path = dir + "/lib.a";
  std::ofstream(path, std::ios::binary) << GnuArchive();
  ArchiveStatus status;
  const ArchiveIndex* a = LoadArchive(path.c_str(), &status);
  ASSERT_EQ(status, ArchiveStatus::kRead);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->members[1].date, 0);
  ASSERT_EQ(SetArchiveMemberDate(path.c_str(), a->members[1].header, 1234567), 0);
  // The write changed the file, so it is read again.
  a = LoadArchive(path.c_str(), &status);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->members[1].date, 1234567);
  EXPECT_EQ(a->members[0].date, 1500);
  // A header offset that is not a header is refused.
  EXPECT_EQ(SetArchiveMemberDate(path.c_str(), 3, 1), -1);

  EXPECT_EQ(LoadArchive((dir + "/none.a").c_str(), &status), nullptr);
  EXPECT_EQ(status, ArchiveStatus::kMissing);
  EXPECT_EQ(LoadArchive(dir.c_str(), &status), nullptr);
  EXPECT_EQ(status, ArchiveStatus::kUnreadable);
  std::ofstream(path, std::ios::trunc);
  EXPECT_EQ(LoadArchive(path.c_str(), &status), nullptr);
  EXPECT_EQ(status, ArchiveStatus::kMalformed);
  ResetArchiveCache();
  std::filesystem::remove_all(dir);
}

}  // namespace
