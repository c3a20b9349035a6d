/*
 * Checks how the text of an md5sum-style manifest becomes a table from file name to digest.
 * Accepted texts go through one helper that compares the whole table, with names unescaped,
 * backslashes folded to '/' and digests in lower case. Refused texts must give an empty table and
 * the number of the first bad line, and also the offending name when two lines disagree about a
 * digest. The last test covers the folding of names by itself, which anyone looking up a name in
 * the table depends on.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/checksum_manifest.h"

using namespace engine;

namespace {

const std::string A = "3b5d5c3712955042212316173ccf37be";
const std::string B = "8277e0910d750195b448797616e091ad";
const std::string C = "4a8a08f09d37b73795649038408b5f33";

using Digests = std::vector<std::pair<std::string, std::string>>;

// Equal sizes plus a successful lookup of each wanted name show that the table holds nothing else,
// provided the names in want are distinct and already folded. The ASSERT leaves only this helper;
// the calling test goes on.
void expect_digests(const ManifestParse& parsed, const Digests& want) {
  ASSERT_TRUE(parsed.ok) << "bad line " << parsed.bad_line;
  EXPECT_EQ(parsed.bad_line, 0u);
  EXPECT_EQ(parsed.digests.size(), want.size());
  for (const auto& [key, digest] : want) {
    auto it = parsed.digests.find(key);
    if (it == parsed.digests.end()) {
      ADD_FAILURE() << "missing [" << key << "]";
      continue;
    }
    EXPECT_EQ(it->second, digest) << key;
  }
}

// What md5sum 9.1 printed for a backslash, a carriage return, a line feed, a non-ASCII
// letter and a space in names.
TEST(ParseManifest, WhatMd5sumWrites) {
  // A backslash before the digest marks the name as escaped. The first name reads back\\slash in
  // the text, is unescaped to one backslash and then folded, which gives back/slash.
  const std::string text = "\\" + A + "  back\\\\slash\n" + "\\" + B + "  cr\\rx\n" + "\\" + C +
                           "  new\\nline\n" + A + "  \xC3\xA9.pck\n" + B + "  sp ace/x y\n";
  expect_digests(parse_manifest(text), {{"back/slash", A},
                                        {"cr\rx", B},
                                        {"new\nline", C},
                                        {"\xC3\xA9.pck", A},
                                        {"sp ace/x y", B}});
}

TEST(ParseManifest, AcceptedForms) {
  struct Case {
    const char* what;
    std::string text;
    Digests want;
  };
  std::string upper = "3B5D5C3712955042212316173CCF37BE";
  // Just two characters separate digest and name: two blanks, or a blank and '*'. Whatever follows
  // belongs to the name, so three blanks give a name that starts with one. A '#' makes a comment
  // only where the digest would stand.
  const Case cases[] = {
      {"empty text", "", {}},
      {"only blank and comment lines", "\n\r\n  \n# made by hand\n", {}},
      {"binary marker", A + " *maps/a.pck\n", {{"maps/a.pck", A}}},
      {"upper-case digest", upper + "  a.pck\n", {{"a.pck", A}}},
      {"CR LF line ends, no final LF", A + "  a.pck\r\n" + B + "  b.pck", {{"a.pck", A}, {"b.pck", B}}},
      {"blanks before the digest", " \t" + A + "  a.pck\n", {{"a.pck", A}}},
      {"blanks inside and around a name stay", A + "   two  blanks \n", {{" two  blanks ", A}}},
      {"backslash separators fold to '/'", A + "  maps\\deep\\a.pck\n", {{"maps/deep/a.pck", A}}},
      {"an escaped line without escapes", "\\" + A + "  plain.pck\n", {{"plain.pck", A}}},
      {"two lines for a name with one digest", A + "  a.pck\n" + A + " *a.pck\n", {{"a.pck", A}}},
      {"a byte-order mark before the first line", "\xEF\xBB\xBF" + A + "  a.pck\n", {{"a.pck", A}}},
      {"a '#' inside a name", A + "  #1.pck\n", {{"#1.pck", A}}},
      {"letter case of names stays", A + "  A.pck\n" + B + "  a.pck\n", {{"A.pck", A}, {"a.pck", B}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_digests(parse_manifest(c.text), c.want);
  }
}

TEST(ParseManifest, RejectsTheWholeTextAtItsFirstBadLine) {
  struct Case {
    const char* what;
    std::string text;
    size_t bad_line;
  };
  const Case cases[] = {
      {"31 hex digits", A.substr(1) + "  a.pck\n", 1},
      {"33 hex digits", A + "0  a.pck\n", 1},
      {"a letter that is not hex", A.substr(1) + "g  a.pck\n", 1},
      {"one blank only", A + " a.pck\n", 1},
      {"a tab instead of blanks", A + "\t\ta.pck\n", 1},
      {"no name", A + "  \n", 1},
      {"digest alone", A + "\n", 1},
      {"an unknown escape", "\\" + A + "  a\\tb\n", 1},
      {"an escape cut off at the end", "\\" + A + "  a\\\n", 1},
      {"BSD tag form", "MD5 (a.pck) = " + A + "\n", 1},
      {"an HTML page", "<html><body>Not here</body></html>\n", 1},
      {"garbage after good lines", A + "  a.pck\n\n" + B + "  b.pck\nPK\x03\x04\x01\x02", 4},
      {"a line cut short by a truncated body", A + "  a.pck\n" + B.substr(0, 20), 2},
      {"a NUL byte in the digest", A.substr(0, 5) + std::string(1, '\0') + A.substr(6) + "  a\n", 1},
      {"two digests for one name", A + "  a.pck\n" + C + "  b.pck\n" + B + "  a.pck\n", 3},
      {"two digests for one name in two spellings", A + "  maps/a.pck\n" + B + "  maps\\a.pck\n", 2},
      {"a byte-order mark before a later line", A + "  a.pck\n\xEF\xBB\xBF" + B + "  b.pck\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ManifestParse parsed = parse_manifest(c.text);
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.bad_line, c.bad_line);
    EXPECT_TRUE(parsed.digests.empty());
    // A conflict is expected exactly in the rows whose label starts with "two digests", so the
    // wording of the labels is part of the test.
    EXPECT_EQ(!parsed.conflict.empty(), std::string(c.what).rfind("two digests", 0) == 0) << parsed.conflict;
  }
}

// The table is sorted by name, but the fault named is still the first one in the text.
TEST(ParseManifest, NamesTheFirstConflictOfTheTextWhateverTheNamesOrder) {
  struct Case {
    const char* what;
    std::string text;
    size_t bad_line;
    std::string conflict;  // empty: a line not in the format
  };
  const Case cases[] = {
      {"a later name's conflict comes first", A + "  z\n" + A + "  a\n" + B + "  z\n" + B + "  a\n", 3, "z"},
      {"repeats agree until the third line", A + "  m\n" + A + "  m\n" + B + "  m\n" + C + "  m\n", 3, "m"},
      {"a conflict before a bad line", A + "  a\n" + B + "  a\nnot a line\n", 2, "a"},
      {"a bad line before a conflict", A + "  a\nnot a line\n" + B + "  a\n", 2, ""},
      {"the later line's spelling is named", A + "  x/y\n" + C + "  q\n" + B + "  x\\y\n", 3, "x\\y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ManifestParse parsed = parse_manifest(c.text);
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.bad_line, c.bad_line);
    EXPECT_EQ(parsed.conflict, c.conflict);
    EXPECT_TRUE(parsed.digests.empty());
  }
}

// Names in any order and repeated with their digest read as one table in byte order.
TEST(ParseManifest, UnsortedAndRepeatedNamesReadAsOneTable) {
  const std::string text = B + "  b\n" + A + "  a\n" + B + "  b\n" + C + "  c\\d\n" + A + "  a\n";
  expect_digests(parse_manifest(text), {{"a", A}, {"b", B}, {"c/d", C}});
  ManifestParse parsed = parse_manifest(text);
  // Collected in the table's own order, which the lookups in expect_digests cannot show.
  std::vector<std::string> names;
  for (const auto& [name, digest] : parsed.digests) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c/d"}));
}

// Letter case, blanks and bytes beyond ASCII must come through unchanged, so names that differ
// only in case keep separate keys.
TEST(ManifestKey, FoldsSeparatorsOnly) {
  EXPECT_EQ(manifest_key("maps\\Deep/b c.PCK"), "maps/Deep/b c.PCK");
  EXPECT_EQ(manifest_key("\xD1\x82\\x"), "\xD1\x82/x");
  EXPECT_EQ(manifest_key(""), "");
}

}  // namespace
