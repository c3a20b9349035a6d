/*
 * Runs the platform file and process calls on real files, with a fresh TempDir in each test so
 * that no test sees another's files. A call's Result is checked for success or failure first, and
 * only then is its value or error read. Where systems differ, the expectation comes from a support
 * helper, from a constant such as WINDOWS_NAMES, or from a probe made inside the test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "core/names.h"
#include "core/options.h"
#include "plat/files.h"
#include "plat/process.h"
#include "support/platform_support.h"
#include "support/temp_dir.h"

using namespace core;

namespace {

// A folder is told apart from a missing file: file_exists accepts it, while file_info fails with
// kind Folder, where a missing file gives kind Failed.
TEST(Files, FoldersExistButHaveNoFileInfo) {
  TempDir dir;
  EXPECT_TRUE(plat::file_exists(dir.path));
  plat::Result<plat::FileFacts> folder = plat::file_info(dir.path);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind, plat::ErrorKind::Folder);
}

// A failure carries the system's own number and its words, not a number alone.
TEST(Files, AMissingFileFailsWithTheSystemsNumberAndWords) {
  TempDir dir;
  plat::Result<plat::FileFacts> missing = plat::file_info(dir.file("missing"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, plat::ErrorKind::Failed);
  EXPECT_EQ(missing.error().code, missing_file_error());
  const std::string words = missing.error().text();
  EXPECT_FALSE(words.empty());
  // Rejects a text that falls back to a form like "error 2"; the next check ties the words to
  // error_text for the same number.
  EXPECT_EQ(words.find("error "), std::string::npos) << words;
  EXPECT_EQ(words, plat::error_text(missing_file_error()));
  // open_file has to report the same number as file_info for the same cause.
  plat::Result<std::FILE*> opened = plat::open_file(dir.file("missing"), "rb");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().code, missing_file_error());
}

// A folder that is already there counts as success, so the second call passes too. Parents are not
// created: "x/y" fails because "x" does not exist.
TEST(Files, MakeDirOneLevelAtATime) {
  TempDir dir;
  EXPECT_TRUE(plat::make_dir(dir.file("a")));
  EXPECT_TRUE(plat::make_dir(dir.file("a")));
  EXPECT_FALSE(plat::make_dir(dir.file("x/y")));
}

TEST(Files, FileInfoOfTheUnixEpoch) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir.file("old"), "12345"));
  // The time is set after the content, since writing the file would move it to the present again.
  ASSERT_TRUE(set_write_time(dir.file("old"), 0));
  plat::Result<plat::FileFacts> facts = plat::file_info(dir.file("old"));
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->size, 5u);
  // Ticks are 100 ns steps counted from 1601, as in a Windows FILETIME: 11644473600 seconds lie
  // between 1601 and 1970, times 10000000.
  EXPECT_EQ(facts->write_ticks, 116444736000000000ULL);
  EXPECT_EQ(facts->unix_seconds, 0);
}

TEST(MoveReplace, ReplacesAReadOnlyTarget) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir.file("new.tmp"), "new"));
  ASSERT_TRUE(write_file(dir.file("target"), "old"));
  // The attribute comes last, as a read-only file could not be given its old content. Windows
  // refuses a plain replacing move onto such a file, so move_replace has to get past the
  // attribute.
  ASSERT_TRUE(make_read_only(dir.file("target")));
  EXPECT_TRUE(plat::move_replace(dir.file("new.tmp"), dir.file("target")));
  EXPECT_EQ(read_file(dir.file("target")), "new");
  EXPECT_FALSE(plat::file_exists(dir.file("new.tmp")));
}

TEST(MoveReplace, BusyTargetIsInUseAndTheSourceStays) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir.file("new.tmp"), "new"));
  ASSERT_TRUE(write_file(dir.file("target"), "old"));
  // The hold must last across the move; releasing it earlier would leave nothing to block the
  // replacement.
  auto held = hold_file(dir.file("target"));
  plat::Result<void> result = plat::move_replace(dir.file("new.tmp"), dir.file("target"));
  if (!held_files_block_replacement()) {
    // A rename over an open file is allowed here: the holder keeps the old content.
    EXPECT_TRUE(result);
    return;
  }
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, plat::ErrorKind::InUse);
  // Windows reports a sharing violation (32); Wine reports access denied (5).
  EXPECT_TRUE(result.error().code == 32 || result.error().code == 5) << result.error().code;
  EXPECT_EQ(read_file(dir.file("new.tmp")), "new");
  // Let go before reading, so that the hold cannot stand in the way of the check that the old
  // content survived.
  held.reset();
  EXPECT_EQ(read_file(dir.file("target")), "old");
}

// A missing source is reported as Failed with the missing-file number, not as InUse, so it cannot
// be mistaken for a busy target.
TEST(MoveReplace, MissingSourceFails) {
  TempDir dir;
  plat::Result<void> result = plat::move_replace(dir.file("none"), dir.file("target"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, plat::ErrorKind::Failed);
  EXPECT_EQ(result.error().code, missing_file_error());
}

// The folder name holds a space, which would split an argument that is not quoted properly. The
// first argument names the output file; the expected text is the working folder followed by the
// remaining arguments, one to a line.
TEST(StartProcess, PassesEachArgumentWholeInTheWorkingFolder) {
  TempDir dir;
  ASSERT_TRUE(plat::make_dir(dir.file("My Game")));
  std::string out = dir.file("args.txt");
  std::string folder = dir.file("My Game");
  ASSERT_TRUE(plat::start_process(test_program("fnh_echo_args"), {out, "--gamedir", folder, "--launch"}, folder));
  // start_process does not wait for the program, so the test polls for its output, up to 300 times
  // 50 ms, or 15 seconds.
  for (int i = 0; i < 300 && !plat::file_exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::string text = read_file(out);
  EXPECT_EQ(text, folder + "\n--gamedir\n" + folder + "\n--launch\n");
  EXPECT_FALSE(plat::start_process(dir.file("no such program"), {}, dir.path));
}

}  // namespace

namespace {

// One folder reached in many ways gives one identity; two folders give two.
TEST(FolderIdentity, SpellingsMeetAndOtherFoldersStayApart) {
  TempDir dir;
  const std::string game = dir.file("Fern");
  ASSERT_TRUE(plat::make_dir(game));
  ASSERT_TRUE(plat::make_dir(join_path(game, "sub")));
  const std::string other = dir.file("Fern2");
  ASSERT_TRUE(plat::make_dir(other));
  const std::string identity = plat::folder_identity(game);
  // A folder that cannot be opened has an empty identity, and two empty ones would compare equal,
  // so the reference must not be empty.
  ASSERT_FALSE(identity.empty());

  struct Case {
    const char* what;
    std::string path;
    bool same;
  };
  std::vector<Case> cases = {
      {"the folder itself", game, true},
      {"through a parent reference", join_path(join_path(game, "sub"), ".."), true},
      {"with a final separator", game + "/", true},
      {"another folder beside it", other, false},
  };
  const std::string link = dir.file("link-to-Fern");
  // Wine makes a link to a folder that cannot be opened at all: no spelling of it then.
  if (make_symlink(game, link, true) && !plat::folder_identity(link).empty())
    cases.push_back({"through a symbolic link", link, true});
  else
    std::printf("folder identity: no symbolic link to a folder that opens on this system, that spelling is not tried\n");
  // A name differing only in letter case: the same folder where names ignore case,
  // another one (made here) where they do not.
  const std::string lower = dir.file("fern");
  // make_dir also succeeds on an existing folder. Where case is ignored, "fern" is therefore the
  // "Fern" made above and has its identity, giving false; elsewhere a second folder with its own
  // identity is made, giving true.
  bool case_sensitive = plat::make_dir(lower) && !plat::folder_identity(lower).empty() &&
                        plat::folder_identity(lower) != identity;
  cases.push_back({"letter case only", lower, !case_sensitive});
  EXPECT_EQ(case_sensitive, !WINDOWS_NAMES);
  for (const Case& c : cases)
    EXPECT_EQ(plat::folder_identity(c.path) == identity, c.same)
        << c.what << ": " << plat::folder_identity(c.path) << " / " << identity;
  EXPECT_EQ(plat::folder_identity(dir.file("missing")), "");
  // The link is removed while dir still exists, before TempDir goes out of scope.
  if (plat::file_exists(link)) plat::remove_file(link);
}

}  // namespace
