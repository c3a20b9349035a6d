/*
 * Checks how list text becomes file entries and how the first word of a text is taken in lower
 * case. Lines are trimmed and unsuitable paths dropped, while the survivors keep their order.
 * Local paths are built on the global data_dir, so it is set before parsing.
 */
#include <gtest/gtest.h>

#include "core/options.h"
#include "engine/file_list.h"

namespace {

TEST(ParseFileList, ExampleList) {
  data_dir = join_path("game", "Data");
  // Four of nine lines survive: the blank one, ../x, C:\y, /z and q..r go, and a leading # does
  // not make a comment.
  const std::string list = "maps/a.pck\r\n  maps/b c.pck \n\n../x\nC:\\y\n/z\nq..r\n# note\nlast";
  for (const std::string& text : {list, list + "\n"}) {
    std::vector<FileEntry> entries = parse_file_list(text);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].path, "maps/a.pck");
    EXPECT_EQ(entries[1].path, "maps/b c.pck");
    EXPECT_EQ(entries[2].path, "# note");
    EXPECT_EQ(entries[3].path, "last");
    EXPECT_EQ(entries[1].local_path, join_path(data_dir, "maps/b c.pck"));
    const FileEntry& e = entries[0];
    EXPECT_EQ(e.server_md5, "");
    EXPECT_EQ(e.md5_net, plat::Net::Error);
    EXPECT_EQ(e.md5_code, 0);
    EXPECT_FALSE(e.checked);
    EXPECT_FALSE(e.needs_update);
    EXPECT_FALSE(e.local_newer);
    EXPECT_EQ(e.remote_size, 0u);
  }
}

TEST(ParseFileList, RejectsAndKeeps) {
  data_dir = join_path("root", "dat");
  // \abs, x:y, a..b and the blank line go; an inner tab and duplicates stay.
  std::vector<FileEntry> entries = parse_file_list("\\abs\na\tb\nx:y\nsame\nsame\n\t\r\n a..b\n");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].path, "a\tb");
  EXPECT_EQ(entries[1].path, "same");
  EXPECT_EQ(entries[2].path, "same");
  EXPECT_TRUE(parse_file_list("").empty());
  EXPECT_TRUE(parse_file_list(" \r\n\t").empty());
}

TEST(FirstTokenLower, Table) {
  EXPECT_EQ(first_token_lower("\r\n  0123456789ABCDEF0123456789ABCDEF  file.pck\r\n"),
            "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(first_token_lower(" \t\r\n"), "");
  EXPECT_EQ(first_token_lower(""), "");
  // Only ASCII letters are lowered: the two bytes of a UTF-8 É stay as they are.
  EXPECT_EQ(first_token_lower("AbC\xC3\x89"), "abc\xC3\x89");
  EXPECT_EQ(first_token_lower("single"), "single");
}

}  // namespace
