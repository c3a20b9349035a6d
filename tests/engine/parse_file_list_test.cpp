#include <gtest/gtest.h>

#include "core/options.h"
#include "engine/file_list.h"
#include "plat/files.h"

using namespace core;
using namespace engine;

namespace {

TEST(ParseFileList, ExampleList) {
  const std::string data_dir = join_path("game", "Data");
  const std::string list = "maps/a.pck\r\n  maps/b c.pck \n\n../x\nC:\\y\n/z\nq..r\n# note\nlast";
  for (const std::string& text : {list, list + "\n"}) {
    std::vector<FileEntry> entries = parse_file_list(text);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].path, "maps/a.pck");
    EXPECT_EQ(entries[1].path, "maps/b c.pck");
    EXPECT_EQ(entries[2].path, "# note");
    EXPECT_EQ(entries[3].path, "last");
    EXPECT_EQ(local_path_of(data_dir, entries[1]), join_path(data_dir, "maps/b c.pck"));
    const FileEntry& e = entries[0];
    EXPECT_EQ(e.server_md5, "");
    EXPECT_EQ(e.md5.net, plat::Net::Error);
    EXPECT_EQ(e.md5.code, 0);
    EXPECT_FALSE(e.checked);
    EXPECT_FALSE(e.needs_update);
    EXPECT_FALSE(e.local_newer);
    EXPECT_EQ(e.remote_size, 0u);
  }
}

TEST(ParseFileList, RejectsAndKeeps) {
  std::vector<FileEntry> entries = parse_file_list("\\abs\na b\nx:y\nsame\nsame\n\t\r\n a..b\n");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].path, "a b");
  EXPECT_EQ(entries[1].path, "same");
  EXPECT_EQ(entries[2].path, "same");
  EXPECT_TRUE(parse_file_list("").empty());
  EXPECT_TRUE(parse_file_list(" \r\n\t").empty());
}

// Every line the updater does not take is named with its reason, for the session log;
// a run of only such lines would otherwise look like an up-to-date game.
TEST(ParseFileList, RefusedLinesAreNamedWithTheirReason) {
  std::string astral;  // 126 letters beyond the basic plane: 252 UTF-16 units
  for (int i = 0; i < 126; ++i) astral += "\xF0\x9F\x8C\xB2";
  struct Case {
    std::string line;
    const char* reason;  // a piece of it; empty: taken
  };
  const Case cases[] = {
      {"ads.txt:stream", "':'"},
      {"sub/..hidden", "\"..\""},
      {"/abs", "separator"},
      {"a\x01b", "control character"},
      {std::string(252, 'n'), "longer than 251 characters"},
      {"deep/" + std::string(252, 'd') + "/x.pck", "longer than 251 characters"},
      {astral, "longer than 251 characters"},
      {astral.substr(4), ""},
      {std::string(251, 'n'), ""},
      {"PROGRA~1.TXT", "short (8.3) name"},
      {"PROG~A1B.TXT", "short (8.3) name"},
      {"PROGRA~1/data.pck", "short (8.3) name"},
      {"Program Files Long Name.txt", ""},
      {"~1.txt", ""},
      {"notes~draft.txt", ""},
      {"a~1.text", ""},
      {".fnh_md5cache", "MD5 cache"},
      {".fnh_listed", "record of the listed files"},
      {".FNH_LISTED.tmp", "record of the listed files"},
      {"x/", "empty name"},
      {"a//b.pck", "empty name"},
      {"a\\\\b.pck", "empty name"},
      {".", "\".\" name"},
      {"./a.pck", "\".\" name"},
      {"maps/./a.pck", "\".\" name"},
      {"maps/.", "\".\" name"},
      {".hidden/.a", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.line));
    std::vector<RefusedLine> refused;
    std::vector<FileEntry> entries = parse_file_list("first\n" + c.line + "\n", &refused);
    if (*c.reason == '\0') {
      EXPECT_TRUE(refused.empty()) << refused[0].reason;
      EXPECT_EQ(entries.size(), 2u);
      continue;
    }
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].line, c.line);
    EXPECT_NE(refused[0].reason.find(c.reason), std::string::npos) << refused[0].reason;
  }
  std::vector<RefusedLine> refused;
  parse_file_list("a.pck\na.pck.tmp\n", &refused);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].reason, "is the temporary file of another listed file");
}

// A NUL would cut the name in the file system calls, so that the temporary file and
// the target are one file; the other control bytes have no place in a file name.
TEST(ParseFileList, RejectsControlBytes) {
  const std::string bad[] = {std::string("a.pck\0.x", 9), "a\tb", "a\x01", "a\x1f.pck", "a\x7f.pck", "maps/\x1b[0m"};
  for (const std::string& line : bad) {
    SCOPED_TRACE(testing::PrintToString(line));
    std::vector<FileEntry> entries = parse_file_list("first\n" + line + "\nlast\n");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].path, "first");
    EXPECT_EQ(entries[1].path, "last");
  }
  // Bytes of 0x80 and above are UTF-8 letters, not control bytes.
  ASSERT_EQ(parse_file_list("caf\xC3\xA9.pck\n\xE2\x80\x8B\n").size(), 2u);
}

// No listed file may be another one's temporary file or the MD5 cache, in any of the
// spellings that name the same file on Windows.
TEST(ParseFileList, NoEntryIsAnotherOnesTemporaryFileOrTheCache) {
  struct Case {
    const char* list;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"x.pck\nx.pck.tmp\n", {"x.pck"}},
      {"x.pck.tmp\nx.pck\n", {"x.pck"}},
      {"maps/X.pck\nmaps\\x.PCK.TMP\n", {"maps/X.pck"}},
      {"maps/x.pck\nmaps//./x.pck.tmp. \n", {"maps/x.pck"}},
      {"x.pck.tmp\n", {"x.pck.tmp"}},
      {"a\na.tmp\na.tmp.tmp\n", {"a"}},
      {"x.tmpl\nx\n", {"x.tmpl", "x"}},
      {".fnh_md5cache\n.FNH_MD5CACHE.tmp\nok\n", {"ok"}},
      {"sub/.fnh_md5cache\n", {"sub/.fnh_md5cache"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    std::vector<std::string> paths;
    for (const FileEntry& e : parse_file_list(c.list)) paths.push_back(e.path);
    EXPECT_EQ(paths, c.kept);
  }
}

// The updater's own files are judged under Windows rules on every system, beyond ASCII
// too: the temporary file of "Ärger.pck" is the listed "ärger.pck.tmp".
TEST(ParseFileList, TemporaryFileInAnotherCaseBeyondAscii) {
  const std::string upper = "maps/\xC3\x84rger.pck";  // Ärger
  const std::string lower = "maps/\xC3\xA4rger.pck.tmp";
  std::vector<std::string> paths;
  for (const FileEntry& e : parse_file_list(upper + "\n" + lower + "\n")) paths.push_back(e.path);
  EXPECT_EQ(paths, std::vector<std::string>{upper});
}

TEST(FirstTokenLower, Table) {
  EXPECT_EQ(first_token_lower("\r\n  0123456789ABCDEF0123456789ABCDEF  file.pck\r\n"),
            "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(first_token_lower(" \t\r\n"), "");
  EXPECT_EQ(first_token_lower(""), "");
  EXPECT_EQ(first_token_lower("AbC\xC3\x89"), "abc\xC3\x89");
  EXPECT_EQ(first_token_lower("single"), "single");
  // A checksum text saved by an editor that writes a byte-order mark.
  EXPECT_EQ(first_token_lower("\xEF\xBB\xBF" "0123456789ABCDEF0123456789ABCDEF  a.pck"),
            "0123456789abcdef0123456789abcdef");
}

// The mark was the start of the first name, invisible in every line that named it.
TEST(ParseFileList, AByteOrderMarkIsNoPartOfTheFirstName) {
  std::vector<FileEntry> entries = parse_file_list("\xEF\xBB\xBFmaps/big.pck\r\nb.pck\r\n");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].path, "maps/big.pck");
  // Only a leading mark is one; elsewhere the bytes are a name's.
  ASSERT_EQ(parse_file_list("a\n\xEF\xBB\xBF" "b\n").size(), 2u);
  EXPECT_EQ(parse_file_list("a\n\xEF\xBB\xBF" "b\n")[1].path, "\xEF\xBB\xBF" "b");
}

// Only a digest can ever match a file: anything else is no checksum at all.
TEST(UsableMd5, Table) {
  EXPECT_TRUE(usable_md5("0123456789abcdef0123456789abcdef"));
  EXPECT_FALSE(usable_md5(std::string(32, 'z')));
  EXPECT_FALSE(usable_md5("0123456789ABCDEF0123456789ABCDEF"));  // first_token_lower lowers it first
  EXPECT_FALSE(usable_md5(std::string(31, 'a')));
  EXPECT_FALSE(usable_md5(std::string(40, 'a')));
  EXPECT_FALSE(usable_md5("0123456789abcdef0123456789abcde\xC3"));
  EXPECT_FALSE(usable_md5(""));
}

}  // namespace
