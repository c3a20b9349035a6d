// A publish over a live site: whatever goes wrong, players never meet a site broken by
// it, and the release engineer learns exactly where the site stands.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>

#include "release_fixture.h"

using namespace publish;

namespace fs = std::filesystem;

namespace {

// The cases that check the exit status and the printed text run this binary through a shell; the
// others call plan_publish, write_publish or publish_release inside the test process and look at
// the report.
const std::string TOOL = FNH_PUBLISH_BINARY;

// Single quotes make the shell take the path as it stands, spaces included. This holds only for a
// path with no single quote in it.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Starts with a space so that it can follow TOOL directly; further options are appended to the
// result in the same way.
std::string tool_args(const Release& r) {
  return " --game " + quoted(r.game) + " --updater " + quoted(r.updater) + " --out " + quoted(r.out);
}

// The first release every case starts from, already published.
void publish_first(Release& r) {
  // The later faults lean on these names: maps is a folder that becomes a file, e a file that
  // becomes a folder.
  r.put("dat/a.pck", "a1");
  r.put("dat/b.pck", "b1");
  r.put("dat/maps/c.pck", "c1");
  r.put("dat/e", "e1");
  // A folder that holds the name of the checksum text of a file y, which does not exist yet; one
  // case adds dat/y.
  r.put("dat/y.md5/in.pck", "y1");
  // A failed ASSERT_TRUE leaves only this helper, not the test that called it, which goes on.
  PublishReport first = r.publish();
  ASSERT_TRUE(first.ok) << joined(first.errors);
}

// The fault of each case comes with one ordinary change, so that a publish that wrote
// anything at all would show.
TEST(PublishFailures, EachLeavesTheSiteAsItWasAndSaysWhy) {
  struct Case {
    const char* name;
    // Runs after the first publish and changes only the game folder.
    std::function<void(Release&)> fault;
    // Must end in a separator such as "; ", since "exec" follows it directly.
    std::string prefix;  // put before the command (limits)
    std::string args;
    // The word SITE stands for the site's folder, which is not known until the case has its own
    // Release.
    std::string error;   // a line, or the start of one, of the tool's output
  };
  // 248 bytes in 84 characters: short enough for the updater's rule of 251 characters,
  // too long for the site's file system once ".pck.md5" follows.
  std::string long_name = "nn";
  // 2 + 82 * 3 = 248 bytes. ".pck" makes 252, which the file system still takes, and ".md5" makes
  // 256, one more than the 255 allowed.
  for (int i = 0; i < 82; ++i) long_name += "\xE3\x81\x82";
  // In the first case /proc/self/mem can be opened, but reading from its start fails with an
  // input/output error, for root too. It lies outside the release folder, so --follow-links is
  // needed to get as far as the read.
  const std::vector<Case> cases = {
      {"unreadable file",
       [](Release& r) { fs::create_symlink("/proc/self/mem", r.game / "dat" / "bad.dat"); }, "", " --follow-links",
       "fnh-publish: dat/bad.dat: cannot be read: Input/output error ("},
      {"name whose checksum text's name is too long",
       [&](Release& r) { r.put("dat/" + long_name + ".pck", "n"); }, "", "",
       "fnh-publish: dat/" + long_name +
           ".pck: refused: its checksum text's name (with \".md5\") is 256 bytes long, more than the 255 the site's "
           "file system allows"},
      {"file where the site has a folder",
       [](Release& r) {
         // The name has to be free before a file can take it. The site keeps its dat/maps/c.pck,
         // and that is what the new file collides with.
         fs::remove_all(r.game / "dat" / "maps");
         r.put("dat/maps", "now a file");
       },
       "", "", "fnh-publish: dat/maps: refused: the site holds a folder dat/maps/ in the place of this file"},
      {"folder where the site has a file",
       [](Release& r) {
         fs::remove(r.game / "dat" / "e");
         r.put("dat/e/inner.pck", "now in a folder");
       },
       "", "", "fnh-publish: dat/e/inner.pck: refused: the site holds a file dat/e where this file needs a folder"},
      {"file beside a folder named like its checksum text",
       [](Release& r) {
         // Both names are new, so the release collides with itself, whatever the site holds.
         r.put("dat/x", "x");
         r.put("dat/x.md5/in.pck", "in");
       },
       "", "", "fnh-publish: dat/x: refused: its checksum text's name is taken by the folder of x.md5/in.pck"},
      {"file beside the site's folder named like its checksum text",
       [](Release& r) {
         // With the folder gone from the game, only the site still has it. The refusal comes even
         // though this release no longer contains the one file in it.
         fs::remove_all(r.game / "dat" / "y.md5");
         r.put("dat/y", "y");
       },
       "", "", "fnh-publish: dat/y: refused: the site holds a folder dat/y.md5/ in the place of its checksum text"},
      // ulimit counts KiB; the shell ignores the signal so that the write fails instead.
      {"disk full",
       [](Release& r) { r.put("dat/a.pck", std::string(300 * 1024, 'A')); }, "trap '' XFSZ; ulimit -f 200; ", "",
       "fnh-publish: cannot write " + std::string("SITE/.fnh-publish-tmp/data-0: File too large")},
  };
  for (const Case& c : cases) {
    Release r;
    publish_first(r);
    r.put("dat/b.pck", "b2");
    c.fault(r);
    // The faults leave the site alone, so a snapshot taken after them still shows the first
    // release.
    auto before = folder_snapshot(r.out);
    std::string output;
    // Limits and ignored signals pass through exec, so the prefix acts on the tool itself, and the
    // status that comes back is the tool's own.
    int status = run_command("bash -c \"" + c.prefix + "exec " + TOOL + tool_args(r) + c.args + "\"", output,
                             r.dir.file("output"));
    EXPECT_EQ(status, 1) << c.name << ": " << output;
    std::string error = c.error;
    if (error.find("SITE") != std::string::npos) error.replace(error.find("SITE"), 4, r.out.string());
    EXPECT_NE(output.find(error), std::string::npos) << c.name << ": " << output;
    EXPECT_NE(output.find("fnh-publish: nothing published"), std::string::npos) << c.name << ": " << output;
    EXPECT_EQ(folder_snapshot(r.out), before) << c.name;
  }
}

// A real full disk: the site on a small tmpfs in a mount namespace of its own, with room
// for the first release but not for the second one's files staged beside it.
TEST(PublishFailures, AFullDiskLeavesTheSiteAsItWas) {
  // Making a mount namespace needs rights that a build machine may not give; the case is then
  // skipped, not failed.
  if (std::system("unshare -m true 2>/dev/null") != 0) GTEST_SKIP() << "no mount namespace of our own here";
  Release r;
  for (char name : {'a', 'b', 'c'}) r.put(std::string("dat/") + name + ".pck", std::string(100 * 1024, name));
  ASSERT_TRUE(r.publish().ok);
  // The tmpfs will cover the site's folder and exist only inside the script's namespace, so the
  // first release is kept elsewhere, both to fill the tmpfs and to compare with afterwards.
  fs::path before = fs::path(r.dir.file("site-before"));
  fs::copy(r.out, before, fs::copy_options::recursive);
  // Adding 32 turns 'A' into 'a': the same three paths with other bytes. The first release takes
  // at least 300 of the 448 KiB, which leaves less than 148 for another 300 KiB of staged files.
  for (char name : {'A', 'B', 'C'}) r.put(std::string("dat/") + char(name + 32) + ".pck", std::string(100 * 1024, name));
  // The diff has to run in the script, as the mount cannot be seen from outside. The script ends
  // with 0 only if the set-up worked (9 otherwise) and diff found no difference, whatever the tool
  // returned; the tool's status is printed instead.
  std::string script = "mount -t tmpfs -o size=448k none " + quoted(r.out) + " && cp -a " + quoted(before / ".") + " " +
                       quoted(r.out) + " || exit 9\n" + TOOL + tool_args(r) + "\necho \"status $?\"\n" +
                       "diff -r " + quoted(before) + " " + quoted(r.out) + " && echo 'site unchanged'\n";
  ASSERT_TRUE(write_file(r.dir.file("full_disk.sh"), script));
  std::string output;
  ASSERT_EQ(run_command("unshare -m bash " + quoted(fs::path(r.dir.file("full_disk.sh"))), output, r.dir.file("output")), 0)
      << output;
  EXPECT_NE(output.find(": No space left on device\n"), std::string::npos) << output;
  EXPECT_NE(output.find("fnh-publish: nothing published; the site holds the previous release unchanged\n"),
            std::string::npos)
      << output;
  // The two lines must be adjacent: any difference diff reported would stand between them.
  EXPECT_NE(output.find("status 1\nsite unchanged\n"), std::string::npos) << output;
}

// Faults that only show once writing has begun: the plan is checked, then the world
// changes under it.
TEST(PublishFailures, AFailureWhileRenamingPutsBackWhatWasRenamed) {
  Release r;
  publish_first(r);
  r.put("dat/a.pck", "a2");
  r.put("dat/new/n.pck", "n");
  r.put("dat/z.pck", "z");
  PublishPlan plan = plan_publish(r.request());
  ASSERT_TRUE(plan.errors.empty()) << joined(plan.errors);
  // Someone else's folder where z.pck's checksum text goes, made after the checks.
  fs::create_directories(r.out / "dat" / "z.pck.md5" / "x");
  // Taken with the foreign folder already there, so putting things back must leave that folder
  // alone too.
  auto before = folder_snapshot(r.out);

  PublishReport report = write_publish(plan);
  EXPECT_FALSE(report.ok);
  ASSERT_FALSE(report.errors.empty());
  // rfind with position 0 tests for a prefix; the system's own wording after the colon is left
  // open.
  EXPECT_EQ(report.errors[0].rfind("cannot write " + (r.out / "dat" / "z.pck.md5").string() + ": ", 0), 0u)
      << report.errors[0];
  // A single error also shows that putting back reported no trouble of its own.
  EXPECT_EQ(report.errors.size(), 1u) << joined(report.errors);
  EXPECT_FALSE(report.site_touched);
  EXPECT_TRUE(report.published.empty());
  // A data file is renamed before its text, so z.pck is already in place when its text fails: 2 +
  // 2 + 1. The manifest and the list are not among the five, so neither had been renamed.
  EXPECT_EQ(report.put_back, 5u);  // a.pck and its text, new/n.pck and its text, z.pck
  EXPECT_EQ(folder_snapshot(r.out), before);
}

TEST(PublishFailures, ASourceThatChangesAfterItsCheckIsNotPublished) {
  Release r;
  publish_first(r);
  r.put("dat/a.pck", "a2");
  PublishPlan plan = plan_publish(r.request());
  ASSERT_TRUE(plan.errors.empty()) << joined(plan.errors);
  // Changed between plan and write, so the bytes no longer match what the plan was made from.
  r.put("dat/a.pck", "a3, still being built");
  auto before = folder_snapshot(r.out);
  PublishReport report = write_publish(plan);
  EXPECT_FALSE(report.ok);
  EXPECT_EQ(joined(report.errors),
            "dat/a.pck: " + (r.game / "dat" / "a.pck").string() + " changed while it was being published; publish again\n");
  EXPECT_EQ(folder_snapshot(r.out), before);
}

// A second publish would take the first one's staged files away.
TEST(PublishFailures, OnePublishIntoASiteAtATime) {
  Release r;
  publish_first(r);
  r.put("dat/a.pck", "a2");
  PublishPlan plan = plan_publish(r.request());
  ASSERT_TRUE(plan.errors.empty()) << joined(plan.errors);
  // A flock belongs to the open file description, so this separate open of the site's folder shuts
  // out write_publish even within one process.
  int other = ::open(r.out.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  auto before = folder_snapshot(r.out);
  // Has to fail at once: waiting for the lock would hang the test, which releases it only after
  // this call.
  PublishReport report = write_publish(plan);
  ::close(other);
  EXPECT_FALSE(report.ok);
  EXPECT_EQ(joined(report.errors), r.out.string() + ": another fnh-publish is writing this site\n");
  EXPECT_EQ(folder_snapshot(r.out), before);
}

// At every moment of a publish, at most one data file disagrees with its checksum text,
// and never for longer than one rename.
TEST(PublishOrder, DataFileAndChecksumTextAgreeAtEveryStepButOne) {
  Release r;
  publish_first(r);
  // Three files change and one, in a new folder, is added; e and y.md5/in.pck stay as they are.
  for (const char* name : {"a.pck", "b.pck", "maps/c.pck", "more/m.pck"}) r.put(std::string("dat/") + name, "v2");
  PublishPlan plan = plan_publish(r.request());
  ASSERT_TRUE(plan.errors.empty()) << joined(plan.errors);
  size_t worst = 0, steps = 0;
  PublishReport report = write_publish(plan, [&](size_t, size_t) {
    ++steps;
    size_t disagreeing = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(r.out / "dat")) {
      std::string path = entry.path().string();
      // Passes over folders such as y.md5, the checksum texts themselves, and a new file whose
      // text has not arrived yet.
      if (!entry.is_regular_file() || !fs::is_regular_file(path + ".md5")) continue;
      // The first 32 characters of a checksum text are the MD5 in hexadecimal.
      if (read_file(path + ".md5").substr(0, 32) != md5_of(read_file(path))) ++disagreeing;
    }
    worst = std::max(worst, disagreeing);
  });
  ASSERT_TRUE(report.ok) << joined(report.errors);
  // Four files and four texts, with the manifest and the list, make 10; staged and then renamed,
  // 20 steps.
  EXPECT_EQ(steps, 2 * (2 * 4 + 2) + 0u);  // each file and text staged, then renamed; the manifest and the list
  // Exactly 1, not at most 1: a 0 would mean the callback never saw the moment between the two
  // renames of a changed file.
  EXPECT_EQ(worst, 1u);
}

TEST(PublishRemovals, TakingAwayMoreThanHalfNeedsAllowRemovals) {
  struct Case {
    int kept;  // of four
    bool allow;
    // The start of the expected refusal; empty if the publish must succeed.
    std::string error;
  };
  // The limit lies between the second and third rows: removing 3 of 4 is refused, removing exactly
  // half is not.
  const std::vector<Case> cases = {
      {0, false, "refused: this release would remove every data file the site lists (4, 0.0 MB); check --game "},
      {1, false, "refused: this release would remove 3 of the 4 data files the site lists (0.0 MB), keeping 1; check "},
      {2, false, ""},
      {0, true, ""},
  };
  for (const Case& c : cases) {
    Release r;
    // Four files of 1000 bytes round to the 0.0 MB of the messages.
    for (int i = 0; i < 4; ++i) r.put("dat/f" + std::to_string(i), std::string(1000, 'x'));
    ASSERT_TRUE(r.publish().ok);
    for (int i = c.kept; i < 4; ++i) fs::remove(r.game / "dat" / ("f" + std::to_string(i)));
    auto before = folder_snapshot(r.out);
    PublishRequest request = r.request();
    request.allow_removals = c.allow;
    PublishReport report = publish_release(request);
    std::string label = std::to_string(c.kept) + (c.allow ? " allowed" : "");
    if (c.error.empty()) {
      EXPECT_TRUE(report.ok) << label << ": " << joined(report.errors);
      EXPECT_EQ(report.removed, 4u - c.kept) << label;
      continue;
    }
    EXPECT_FALSE(report.ok) << label;
    ASSERT_EQ(report.errors.size(), 1u) << label << ": " << joined(report.errors);
    EXPECT_EQ(report.errors[0].rfind(c.error, 0), 0u) << label << ": " << report.errors[0];
    EXPECT_NE(report.errors[0].find("give --allow-removals"), std::string::npos) << report.errors[0];
    EXPECT_EQ(folder_snapshot(r.out), before) << label;
  }
}

TEST(PublishLinks, InsideFollowedOutsideRefusedUnlessAsked) {
  struct Case {
    const char* name;
    bool outside;
    bool follow;
  };
  const std::vector<Case> cases = {
      {"inside", false, false}, {"outside", true, false}, {"outside, followed", true, true}};
  for (const Case& c : cases) {
    Release r;
    r.put("dat/real.pck", "inside bytes");
    ASSERT_TRUE(write_file(r.dir.file("secret.key"), "studio secret"));
    // The secret lies beside the game folder, not in it; the other target is a file of the
    // release.
    fs::path target = c.outside ? fs::path(r.dir.file("secret.key")) : r.game / "dat" / "real.pck";
    fs::create_symlink(target, r.game / "dat" / "link.dat");
    PublishRequest request = r.request();
    request.follow_links = c.follow;
    PublishReport report = publish_release(request);
    if (c.outside && !c.follow) {
      EXPECT_FALSE(report.ok) << c.name;
      EXPECT_EQ(joined(report.errors), "dat/link.dat: refused: is a link to " + fs::canonical(target).string() +
                                           ", outside the release folder (--follow-links publishes it)\n");
      // Nothing was published before in this test, so a refusal must not even create the site's
      // folder.
      EXPECT_FALSE(fs::exists(r.out)) << c.name;
      continue;
    }
    ASSERT_TRUE(report.ok) << c.name << ": " << joined(report.errors);
    EXPECT_EQ(r.site("dat/link.dat"), c.outside ? "studio secret" : "inside bytes") << c.name;
    // The site gets the bytes as a plain file, never the link itself.
    EXPECT_FALSE(fs::is_symlink(r.out / "dat" / "link.dat")) << c.name;
  }
}

TEST(PublishLinks, GameExecutableLinkedFromOutside) {
  Release r;
  r.put("dat/a.pck", "a");
  ASSERT_TRUE(write_file(r.dir.file("built.x86_64"), "game"));
  // create_symlink fails if the name exists, so the fixture's own executable goes first. The rule
  // for links thus covers files outside dat/ too.
  fs::remove(r.game / "Fernhollow.x86_64");
  fs::create_symlink(r.dir.file("built.x86_64"), r.game / "Fernhollow.x86_64");
  PublishReport report = r.publish();
  EXPECT_FALSE(report.ok);
  EXPECT_EQ(joined(report.errors), "Fernhollow.x86_64: refused: is a link to " + r.dir.file("built.x86_64") +
                                       ", outside the release folder (--follow-links publishes it)\n");
}

TEST(PublishDryRun, SaysWhatWouldChangeAndWritesNothing) {
  Release r;
  publish_first(r);
  // One MB is 1048576 bytes here, so this file gives the 3.0 MB of changes and the next one the
  // 0.5 MB added.
  r.put("dat/a.pck", std::string(3 * 1048576, 'a'));  // changed
  r.put("dat/added/new.pck", std::string(1048576 / 2, 'n'));
  fs::remove(r.game / "dat" / "b.pck");
  // The second of the two changed files; the site holds it as client/FNH_Updater.
  r.put_updater("2.3.0");
  std::string copy = r.dir.file("site-before");
  ASSERT_EQ(std::system(("cp -a " + quoted(r.out) + " '" + copy + "'").c_str()), 0);

  std::string output;
  EXPECT_EQ(run_command(TOOL + tool_args(r) + " --dry-run --verbose", output, r.dir.file("output")), 0) << output;
  // The whole output is compared, so checksum texts, the manifest and the list must be neither
  // counted nor named.
  EXPECT_EQ(output, "Updater FNH_Updater, version 2.3.0\n"
                    "Dry run: nothing written to " + r.out.string() + "\n"
                    "Would add 1 file (0.5 MB), change 2 files (3.0 MB), remove 1 file (0.0 MB); 4 unchanged\n"
                    "  change dat/a.pck\n"
                    "  add    dat/added/new.pck\n"
                    "  change client/FNH_Updater\n"
                    "  remove dat/b.pck\n");
  EXPECT_EQ(std::system(("diff -r '" + copy + "' " + quoted(r.out)).c_str()), 0);

  // Without --verbose, the counts alone; a refused plan exits 1 as the publish would.
  EXPECT_EQ(run_command(TOOL + tool_args(r) + " --dry-run", output, r.dir.file("output")), 0);
  // The two leading spaces match only the lines of the listing; the summary has ", change".
  EXPECT_EQ(output.find("  change"), std::string::npos) << output;
  fs::remove_all(r.game / "dat");
  // An empty dat is put back so that the refusal is about the removals, not about a missing
  // folder.
  fs::create_directory(r.game / "dat");
  EXPECT_EQ(run_command(TOOL + tool_args(r) + " --dry-run", output, r.dir.file("output")), 1);
  // Still the five files of the first release: the dry runs never put new.pck on the site or took
  // b.pck off it.
  EXPECT_NE(output.find("would remove every data file the site lists (5, "), std::string::npos) << output;
  EXPECT_EQ(std::system(("diff -r '" + copy + "' " + quoted(r.out)).c_str()), 0);
}

}  // namespace
