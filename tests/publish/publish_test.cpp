/*
 * Builds small release folders on disk, publishes them into a site beside them, and compares the
 * outcome with exact bytes, file times, counts and messages. The fixture's put() and put_updater()
 * shape the input, publish() runs the publisher in the test's own process, and site() reads a
 * result back. Tests about a second publish take a picture of the site with site_times() or
 * folder_snapshot() between the two runs, so the order publish, picture, change, publish matters.
 * The PublishCommand tests run the built tool through the shell instead, to check its exit codes
 * and printed lines.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/block_list.h"
#include "release_fixture.h"

using namespace engine;
using namespace publish;

namespace fs = std::filesystem;

namespace {

// Every file of the site with its time, to see what a publish touched.
std::map<std::string, fs::file_time_type> site_times(const fs::path& out) {
  std::map<std::string, fs::file_time_type> times;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(out))
    if (entry.is_regular_file()) times[fs::relative(entry.path(), out).generic_string()] = entry.last_write_time();
  return times;
}

// Moves the files' times 400 days back, so that a file rewritten by the next publish shows a
// clearly different time even if both runs take a few milliseconds. Call it after the first
// publish and before site_times(), or the recorded times are not the ones on disk.
void age_site(const fs::path& out) {
  const fs::file_time_type OLD = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(out))
    if (entry.is_regular_file()) fs::last_write_time(entry.path(), OLD);
}

// UTF-8 bytes for è (C3 A8) and ê (C3 AA). A hex escape takes as many hex digits as follow it, so
// this works because the next letters, m and t, are not hex digits.
const std::string THEME = "music/Th\xC3\xA8me de la for\xC3\xAAt.ogg";

TEST(PublishRelease, NestedFoldersSpacesAndAccents) {
  Release r;
  r.put("dat/maps/forest 01.pck", std::string(300000, 'f'));
  r.put("dat/" + THEME, "la la");
  r.put("dat/a/b/c/deep.txt", "");
  r.put("dat/Zed.txt", "z");
  PublishReport report = r.publish();
  ASSERT_TRUE(report.ok) << joined(report.errors);
  // Four data files, the game executable that the fixture's constructor put there, and the
  // updater. Checksum files and the two lists are not counted.
  EXPECT_EQ(report.files, 6u);
  EXPECT_EQ(report.changed, 6u);
  // Version 2.2.2 as one number, its parts 20 bits apart: 2199023255552 + 2097152 + 2 =
  // 2199025352706. Packed like this, versions compare as plain integers.
  EXPECT_EQ(report.updater_version, (2ull << 40) | (2ull << 20) | 2);

  // Sorted by bytes: upper case before lower case, as the list is compared.
  EXPECT_EQ(r.site("dat/filelist.txt"), joined({"Zed.txt", "a/b/c/deep.txt", "maps/forest 01.pck", THEME}));
  // A file's own checksum text holds the bare file name, so md5sum can check it from the folder
  // the file is in. The manifest below holds paths from dat/ instead.
  EXPECT_EQ(r.site("dat/maps/forest 01.pck.md5"), md5_of(std::string(300000, 'f')) + "  forest 01.pck\n");
  // An empty file is published like the others, with the MD5 of zero bytes.
  EXPECT_EQ(r.site("dat/a/b/c/deep.txt.md5"), md5_of("") + "  deep.txt\n");
  EXPECT_EQ(r.site("dat/" + THEME), "la la");
  EXPECT_EQ(r.site("dat/filelist.md5"), joined({md5_of("z") + "  Zed.txt", md5_of("") + "  a/b/c/deep.txt",
                                                md5_of(std::string(300000, 'f')) + "  maps/forest 01.pck",
                                                md5_of("la la") + "  " + THEME}));
  EXPECT_EQ(r.site("client/Fernhollow.x86_64"), "#!/bin/sh\necho game\n");
  EXPECT_EQ(r.site("client/Fernhollow.x86_64.md5"), md5_of("#!/bin/sh\necho game\n") + "  Fernhollow.x86_64\n");
  EXPECT_EQ(r.site("client/FNH_Updater.md5"), md5_of(fake_updater("2.2.2")) + "  FNH_Updater\n");
  EXPECT_FALSE(fs::exists(r.out / ".fnh-publish-tmp"));

  // The manifest is md5sum's own format: md5sum checks it in the site's dat/ folder.
  std::string check = "cd '" + (r.out / "dat").string() + "' && md5sum --check --quiet --strict filelist.md5";
  // Zero means that the shell ran and md5sum accepted the lines; --strict also makes a badly
  // formed line fail, which md5sum would otherwise just warn about.
  EXPECT_EQ(std::system(check.c_str()), 0);
}

// One refused name stops the whole release: good.pck has nothing wrong with it, yet the site
// folder is not even created.
TEST(PublishRelease, RefusedNamesWriteNothing) {
  Release r;
  r.put("dat/good.pck", "g");
  r.put("dat/maps/A.pck", "1");
  r.put("dat/maps/a.pck", "2");
  r.put("dat/x/partial.tmp", "t");
  PublishReport report = r.publish();
  EXPECT_FALSE(report.ok);
  // Compares the complete text, so both problems have to be reported in one run and in this order,
  // not just the first one found.
  EXPECT_EQ(joined(report.errors),
            joined({"dat/maps/a.pck: refused: differs only in letter case from maps/A.pck",
                    "dat/x/partial.tmp: refused: ends in \".tmp\", the name the updater gives a download in progress"}));
  EXPECT_FALSE(fs::exists(r.out));

  // Without the Windows rules the case twins are two files; the .tmp stays refused.
  report = r.publish(false);
  EXPECT_EQ(report.errors.size(), 1u);
}

// Starts from a valid release and breaks one thing per case, so the single error can be put down
// to that change.
TEST(PublishRelease, InputsThatCannotBePublished) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture; what they need has to
    // be reached through the Release argument.
    void (*prepare)(Release&);
    const char* error;  // a piece of the one expected error
  };
  const std::vector<Case> cases = {
      {"no dat folder", [](Release& r) { fs::remove_all(r.game / "dat"); }, "has no dat/ folder"},
      {"no game executable", [](Release& r) { fs::remove(r.game / "Fernhollow.x86_64"); }, "no game executable"},
      {"two game executables", [](Release& r) { r.put("Fernhollow.exe", "w"); }, "two game executables"},
      {"updater without marker",
       [](Release& r) { ASSERT_TRUE(write_file(r.updater.string(), "MZ no marker")); }, "no readable version marker"},
      {"marker without a version", [](Release& r) { r.put_updater("x"); }, "no readable version marker"},
      {"no updater file", [](Release& r) { fs::remove(r.updater); }, "no such updater file"},
      {"site inside the release", [](Release& r) { r.out = r.game / "site/"; }, "must lie apart"},
      {"release inside the site", [](Release& r) { r.out = r.game.parent_path(); }, "must lie apart"},
      {"linked folder",
       [](Release& r) { fs::create_directory_symlink(r.game.parent_path() / "bin", r.game / "dat" / "linked"); },
       "dat/linked: refused: is a link to a folder"},
      {"updater under another name",
       [](Release& r) {
         fs::path other = r.updater.parent_path() / "updater.bin";
         fs::rename(r.updater, other);
         // The request is built from this path. Left at the old one, the case would test a missing
         // updater instead of a misnamed one.
         r.updater = other;
       },
       "must be named FNH_Updater.exe or FNH_Updater"},
  };
  for (const Case& c : cases) {
    Release r;
    r.put("dat/a.pck", "a");
    c.prepare(r);
    PublishReport report = r.publish();
    EXPECT_FALSE(report.ok) << c.name;
    // Guards errors[0] below, which must not be read from an empty vector. Being an ASSERT, it
    // also ends the remaining cases when it fails.
    ASSERT_EQ(report.errors.size(), 1u) << c.name << ": " << joined(report.errors);
    EXPECT_NE(report.errors[0].find(c.error), std::string::npos) << c.name << ": " << report.errors[0];
    // Looks for the two folders inside the site and not for the site itself, because in "release
    // inside the site" r.out is the temporary folder, which exists before the publish.
    EXPECT_FALSE(fs::exists(r.out / "dat") || fs::exists(r.out / "client")) << c.name;
  }
}

// A stray file beside dat/ gives a warning and the publish goes on, unlike a bad name inside dat/,
// which refuses the release.
TEST(PublishRelease, OtherFilesAtTheTopAreNotPublished) {
  Release r;
  r.put("dat/a.pck", "a");
  r.put("README.txt", "read me");
  PublishReport report = r.publish();
  ASSERT_TRUE(report.ok) << joined(report.errors);
  EXPECT_EQ(joined(report.warnings), "README.txt: not published (players receive only dat/ and the game executable)\n");
  EXPECT_FALSE(fs::exists(r.out / "README.txt"));
  EXPECT_FALSE(fs::exists(r.out / "client" / "README.txt"));
}

TEST(PublishRelease, UnchangedReleaseTouchesNothing) {
  Release r;
  r.put("dat/maps/a.pck", std::string(5000, 'a'));
  r.put("dat/" + THEME, "t");
  ASSERT_TRUE(r.publish().ok);
  age_site(r.out);
  auto before = site_times(r.out);
  std::string list = r.site("dat/filelist.txt");

  PublishReport report = r.publish();
  ASSERT_TRUE(report.ok) << joined(report.errors);
  EXPECT_EQ(report.changed, 0u);
  EXPECT_EQ(report.removed, 0u);
  // Comparing the whole maps also catches a file that appeared or vanished, and a list or checksum
  // that was rewritten with the same bytes.
  EXPECT_EQ(site_times(r.out), before);
  EXPECT_EQ(r.site("dat/filelist.txt"), list);
  // The same updater published again raises no version warning.
  // UpdaterVersionAgainstThePublishedOne covers an equal version with different bytes, which does.
  EXPECT_TRUE(report.warnings.empty()) << joined(report.warnings);
}

TEST(PublishRelease, ChangedReleaseReplacesOnlyWhatChanged) {
  Release r;
  r.put("dat/keep.pck", "same");
  r.put("dat/change.pck", "old");
  r.put("dat/old/gone.pck", "bye");
  ASSERT_TRUE(r.publish().ok);
  age_site(r.out);
  auto before = site_times(r.out);

  r.put("dat/change.pck", "new");
  r.put("dat/added/new.pck", "hello");
  fs::remove_all(r.game / "dat" / "old");
  PublishReport report = r.publish();
  ASSERT_TRUE(report.ok) << joined(report.errors);
  // change.pck and added/new.pck. Their checksum files and the rewritten lists are not part of the
  // count.
  EXPECT_EQ(report.changed, 2u);
  // Just old/gone.pck; its checksum file goes too but is not counted, as the check for the empty
  // folder's absence at the end shows.
  EXPECT_EQ(report.removed, 1u);

  auto after = site_times(r.out);
  EXPECT_EQ(after.at("dat/keep.pck"), before.at("dat/keep.pck"));
  EXPECT_EQ(after.at("dat/keep.pck.md5"), before.at("dat/keep.pck.md5"));
  EXPECT_EQ(after.at("client/FNH_Updater"), before.at("client/FNH_Updater"));
  EXPECT_NE(after.at("dat/change.pck"), before.at("dat/change.pck"));
  EXPECT_EQ(r.site("dat/change.pck"), "new");
  EXPECT_EQ(r.site("dat/change.pck.md5"), md5_of("new") + "  change.pck\n");
  EXPECT_EQ(r.site("dat/filelist.txt"), joined({"added/new.pck", "change.pck", "keep.pck"}));
  EXPECT_EQ(r.site("dat/filelist.md5"),
            joined({md5_of("hello") + "  added/new.pck", md5_of("new") + "  change.pck", md5_of("same") + "  keep.pck"}));
  EXPECT_FALSE(fs::exists(r.out / "dat" / "old"));
}

// A cache revalidates by size and modification second (nginx's ETag, Last-Modified): a
// changed file of the same size published within the second of the previous publish (and
// so its checksum text and the manifest, of the same sizes too) must not look unchanged.
TEST(PublishRelease, AChangedFileOfTheSameSizeIsDatedAfterThePreviousOne) {
  Release r;
  r.put("dat/a.pck", "old!");
  ASSERT_TRUE(r.publish().ok);
  // The site is not aged here, as the point is two publishes in quick succession. With age_site()
  // the times would differ by 400 days whatever the publisher did.
  auto before = site_times(r.out);
  // Four bytes like "old!", so the size gives no hint of the change.
  r.put("dat/a.pck", "new!");
  ASSERT_TRUE(r.publish().ok);
  auto after = site_times(r.out);
  // Cuts a time down to its whole second. floor rounds down on both sides of the clock's epoch,
  // where a duration_cast would round towards zero; publishes at 10.2 s and 10.9 s both give 10
  // and would fail the strict comparison below.
  auto second = [](fs::file_time_type t) { return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()); };
  for (const char* path : {"dat/a.pck", "dat/a.pck.md5", "dat/filelist.md5"})
    EXPECT_GT(second(after.at(path)), second(before.at(path))) << path;
  EXPECT_EQ(r.site("dat/a.pck"), "new!");
}

// The first publish writes notes.md5 as the checksum of notes; in the second, that same path is a
// data file. Removing notes together with its checksum must not take the new file away.
TEST(PublishRelease, ChecksumNameThatBecomesADataFileStays) {
  Release r;
  r.put("dat/notes", "v1");
  ASSERT_TRUE(r.publish().ok);
  fs::remove(r.game / "dat" / "notes");
  r.put("dat/notes.md5", "a data file now");
  // Calls publish_release directly, since the fixture's publish() has no way to set
  // allow_removals.
  PublishRequest request = r.request();
  request.allow_removals = true;  // the site's only file goes
  PublishReport report = publish_release(request);
  ASSERT_TRUE(report.ok) << joined(report.errors);
  EXPECT_EQ(report.removed, 1u);
  EXPECT_FALSE(fs::exists(r.out / "dat" / "notes"));
  EXPECT_EQ(r.site("dat/notes.md5"), "a data file now");
  EXPECT_EQ(r.site("dat/filelist.txt"), "notes.md5\n");
}

TEST(PublishRelease, RemovalFollowsOnlyPathsThatCouldHaveBeenPublished) {
  Release r;
  r.put("dat/a.pck", "a");
  TempDir outside;
  ASSERT_TRUE(write_file(outside.file("victim"), "precious"));
  fs::create_directories(r.out / "dat");
  // A list that was edited by hand, or came from elsewhere.
  std::string escape = fs::relative(fs::path(outside.path) / "victim", r.out / "dat").generic_string();
  // One entry climbs out of dat/ with ".." and the other is an absolute path. Neither is in the
  // new release, so a removal that trusted the old list would follow them.
  ASSERT_TRUE(write_file((r.out / "dat" / "filelist.txt").string(), escape + "\n/etc/hostname\n"));
  ASSERT_TRUE(r.publish().ok);
  EXPECT_EQ(read_file(outside.file("victim")), "precious");
}

TEST(PublishRelease, UpdaterVersionAgainstThePublishedOne) {
  struct Case {
    const char* next;
    bool warned;
  };
  // Parts compare as numbers: 2.10.0 is newer than 2.2.2, although as text "2.10.0" sorts first.
  // An equal version warns as well as a lower one.
  const std::vector<Case> cases = {{"2.3.0", false}, {"2.10.0", false}, {"2.2.2", true}, {"2.1.9", true}};
  for (const Case& c : cases) {
    Release r;
    r.put("dat/a.pck", "a");
    // The extra words make this updater's bytes differ from the later "2.2.2" case while the
    // version read from it stays 2.2.2.
    r.put_updater("2.2.2 first build");
    ASSERT_TRUE(r.publish().ok);
    r.put_updater(c.next);
    PublishReport report = r.publish();
    ASSERT_TRUE(report.ok) << c.next;
    EXPECT_EQ(engine::version_text(report.updater_version), std::string(c.next));
    EXPECT_EQ(!report.warnings.empty(), c.warned) << c.next << ": " << joined(report.warnings);
    if (c.warned) {
      EXPECT_NE(report.warnings[0].find("not newer than the published 2.2.2"), std::string::npos);
    }
    // The warning does not hold the publish back: the older updater is in place afterwards.
    EXPECT_EQ(r.site("client/FNH_Updater"), fake_updater(c.next));
  }
}

// The tool itself: its exit codes and its last line.
TEST(PublishCommand, ExitCodesAndSummary) {
  Release r;
  r.put("dat/a.pck", "abc");
  std::string tool = FNH_PUBLISH_BINARY;
  std::string args = " --game '" + r.game.string() + "' --updater '" + r.updater.string() + "' --out '" +
                     r.out.string() + "'";
  std::string out_file = r.dir.file("stdout");
  // Each call overwrites out_file, so the output has to be read before the next run. system()
  // returns a wait status, which is why the exit code is unpacked; -1 stands for a shell that did
  // not exit normally.
  auto run = [&](const std::string& command_line) {
    int status = std::system((command_line + " >'" + out_file + "' 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(run(tool + args), 0);
  std::string output = read_file(out_file);
  EXPECT_NE(output.find("Updater FNH_Updater, version 2.2.2\n"), std::string::npos) << output;
  // a.pck, the game executable and the updater, a few dozen bytes together, which rounds to 0.0
  // MB.
  EXPECT_NE(output.find("Published 3 files (0.0 MB) to "), std::string::npos) << output;
  EXPECT_NE(output.find(": 3 changed, 0 removed since last time\n"), std::string::npos) << output;

  EXPECT_EQ(run(tool + " --help"), 0);
  EXPECT_NE(read_file(out_file).find("Usage: fnh-publish --game"), std::string::npos);
  EXPECT_EQ(run(tool + " --version"), 0);
  EXPECT_EQ(read_file(out_file), "fnh-publish 2.2.2\n");
  // Exit code 2 is for a command line that cannot be used, here one without --updater and --out; a
  // release that is refused gives 1.
  EXPECT_EQ(run(tool + " --game '" + r.game.string() + "'"), 2);
  EXPECT_EQ(run(tool + args + " --bogus"), 2);

  r.put("dat/CON", "device");
  EXPECT_EQ(run(tool + args), 1);
  output = read_file(out_file);
  EXPECT_NE(output.find("fnh-publish: dat/CON: refused: is a Windows device name"), std::string::npos) << output;
  EXPECT_EQ(run(tool + args + " --no-windows-names"), 0);
}

}  // namespace

namespace {

// Repeatable pseudo-random bytes: the same count and seed give the same pack. The state wraps
// modulo 2^32, and the top byte is taken because the low bits of such a generator repeat after
// short periods.
std::string pack_bytes(size_t count, char seed) {
  std::string bytes(count, '\0');
  uint32_t x = static_cast<uint32_t>(seed) * 2654435761u + 1;
  for (char& c : bytes) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

// A site without a blocks folder gives an empty list, where directory_iterator would throw. Sorted
// because the iteration order is unspecified.
std::vector<std::string> block_list_names(const fs::path& out) {
  std::vector<std::string> names;
  if (!fs::exists(out / "blocks")) return names;
  for (const fs::directory_entry& entry : fs::directory_iterator(out / "blocks"))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Large data files get a block list named by their content, in place before the list
// names them; a list no file refers to any more goes with the other removals.
TEST(PublishBlockLists, LargeFilesGetOneAndOldOnesGo) {
  Release r;
  const std::string pack = pack_bytes(engine::PATCH_MIN_FILE_SIZE, 1);
  r.put("dat/maps/forest.pck", pack);
  r.put("dat/copy.pck", pack);  // the same bytes share one list
  // One byte under the limit. That a single list is found below shows both that the limit itself
  // counts as large and that this file gets none.
  r.put("dat/small.pck", pack.substr(0, pack.size() - 1));
  ASSERT_TRUE(r.publish().ok);
  const std::string md5 = md5_of(pack);
  EXPECT_EQ(block_list_names(r.out), std::vector<std::string>{md5});
  core::Result<engine::BlockList, std::string> list =
      engine::parse_block_list(r.site("blocks/" + md5), pack.size(), md5, "");
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(list->block_size, engine::PATCH_BLOCK_SIZE);

  // An unchanged file whose list went missing gets it back; a changed one gets a new list
  // and the old one goes.
  fs::remove(r.out / "blocks" / md5);
  ASSERT_TRUE(r.publish().ok);
  EXPECT_EQ(block_list_names(r.out), std::vector<std::string>{md5});
  std::string changed = pack;
  // Flips one bit, so the size stays the same and the MD5, and with it the list's name, changes.
  changed[1000] ^= 1;
  r.put("dat/maps/forest.pck", changed);
  // The copy still has the old bytes and would keep the old list in use.
  fs::remove(r.game / "dat" / "copy.pck");
  PublishReport report = r.publish();
  ASSERT_TRUE(report.ok) << joined(report.errors);
  EXPECT_EQ(block_list_names(r.out), std::vector<std::string>{md5_of(changed)});
}

}  // namespace

namespace {

// A channel's site is the live site's layout inside it, under channels/NAME/; the live
// site is not touched, and a name that could leave that folder is refused.
TEST(PublishCommand, AChannelIsASiteOfItsOwnInsideTheLiveOne) {
  Release r;
  r.put("dat/a.pck", "live a");
  ASSERT_TRUE(r.publish().ok);
  const std::map<std::string, std::string> live = folder_snapshot(r.out);
  // The release now differs from the live site, so a write to the wrong place would show up in the
  // snapshot comparison.
  r.put("dat/a.pck", "beta a");
  std::string args = std::string(FNH_PUBLISH_BINARY) + " --game '" + r.game.string() + "' --updater '" +
                     r.updater.string() + "' --out '" + r.out.string() + "'";
  std::string output, out_file = r.dir.file("output");
  EXPECT_EQ(run_command(args + " --channel beta", output, out_file), 0) << output;
  EXPECT_EQ(r.site("channels/beta/dat/a.pck"), "beta a");
  EXPECT_EQ(r.site("channels/beta/dat/filelist.txt"), "a.pck\n");
  EXPECT_EQ(r.site("channels/beta/client/FNH_Updater"), read_file(r.updater.string()));
  std::map<std::string, std::string> after = folder_snapshot(r.out);
  // Drops the channels folder and what is under it before the comparison with the live snapshot.
  // rfind with position 0 can match only at the start of the path, and erase returns the next
  // valid iterator, so the loop advances in one of two ways.
  for (auto it = after.begin(); it != after.end();)
    it = it->first.rfind("channels", 0) == 0 ? after.erase(it) : std::next(it);
  EXPECT_TRUE(after == live) << "the live site changed";
  // The quotes around the name let the empty one reach the tool as an argument of its own.
  for (const char* name : {"../x", "", "a/b", "be.ta"}) {
    EXPECT_EQ(run_command(args + " --channel '" + name + "'", output, out_file), 2) << name;
    EXPECT_NE(output.find("--channel needs a name"), std::string::npos) << output;
  }
}

}  // namespace
