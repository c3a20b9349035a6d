#include "core/log.h"
#include "core/names.h"
#include "engine/md5_cache.h"
#include "engine/self_update.h"
#include "engine/self_update_testing.h"
#include "engine/signed_release.h"
#include "engine/version_marker.h"
#include "support/server_fixture.h"
#include "plat/files.h"
#include "plat/md5.h"
#include "support/platform_support.h"
#include "support/temp_dir.h"

using namespace core;
using namespace engine;

namespace {

using testsrv::file_reply;
using testsrv::reply;

std::string md5_of(const std::string& bytes, const std::string& scratch) {
  write_file(scratch, bytes);
  std::string digest = plat::md5_file(scratch, {}).value_or("");
  plat::remove_file(scratch);
  return digest;
}

class SelfUpdateTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    forget_updated_announcement_for_testing();
    ASSERT_TRUE(write_file(folder.context.updater_path, running));
  }

  void TearDown() override {
    set_marker_reader_for_testing(nullptr);
    ServerTest::TearDown();
  }

  // Publishes bytes as the server's updater, with its checksum text beside it.
  std::string publish(const std::string& bytes) {
    std::string md5 = md5_of(bytes, folder.dir.file("scratch"));
    server->on(exe_url + ".md5", reply(200, md5 + "  " + UPDATER_EXE_NAME + "\n"));
    server->on(exe_url, file_reply(bytes));
    return md5;
  }

  std::string marker(const char* version) { return std::string(VERSION_MARKER_KEY) + version + ";"; }

  std::string rejected_md5() {
    std::lock_guard<std::mutex> lock(folder.cache.mutex);
    return folder.cache.rejected_updater;
  }

  const std::string running = "the running updater";
  const std::string exe_url = std::string("/client/") + UPDATER_EXE_NAME;
};

TEST_F(SelfUpdateTest, CurrentUpdaterIsLeftAlone) {
  folder.context.options.updated = true;
  ASSERT_TRUE(write_file(folder.context.updater_path + ".old", "previous updater"));
  publish(running);
  EXPECT_FALSE(self_update(*session, folder.context, folder.cache));
  EXPECT_FALSE(plat::file_exists(folder.context.updater_path + ".old"));
  EXPECT_EQ(requests("GET", exe_url), 0);
  EXPECT_EQ(status_text(), SharedState{}.status);
  std::vector<FeedLine> lines = feed();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "Updater was updated.");
  EXPECT_EQ(lines[0].color, FeedColor::Good);
}

// A process started by the restart may run many updates: only its first one says so.
TEST_F(SelfUpdateTest, UpdatedNoticeOnlyInTheFirstRun) {
  folder.context.options.updated = true;
  publish(running);
  EXPECT_FALSE(self_update(*session, folder.context, folder.cache));
  EXPECT_FALSE(self_update(*session, folder.context, folder.cache));
  std::vector<FeedLine> lines = feed();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "Updater was updated.");
}

// A check-only run must not change the install, and a restarted updater would no
// longer be check-only: it only says that there is a new updater.
TEST_F(SelfUpdateTest, CheckOnlyDownloadsAndSwapsNothing) {
  folder.context.options.check_only = true;
  std::string program = read_file(test_program("fnh_echo_args"));
  ASSERT_FALSE(program.empty());
  publish(program + marker("2.3.0"));
  EXPECT_FALSE(self_update(*session, folder.context, folder.cache));
  EXPECT_EQ(requests("GET", exe_url), 0);
  std::vector<FeedLine> lines = feed();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, std::string(UPDATER_EXE_NAME) + ": the server's updater differs from this one (its version "
                                                          "is known only once it is downloaded)");
  EXPECT_EQ(lines[0].color, FeedColor::Notice);
  EXPECT_EQ(read_file(folder.context.updater_path), running);
  for (const char* suffix : {".new", ".new.tmp", ".old"}) EXPECT_FALSE(plat::file_exists(folder.context.updater_path + suffix));
  EXPECT_EQ(rejected_md5(), "");

  // The same copy as the running one, or the one turned down before, is no news.
  clear_feed();
  publish(running);
  EXPECT_FALSE(self_update(*session, folder.context, folder.cache));
  folder.context.options.check_only = false;
  std::string same = publish("MZ same version " + marker(UPDATER_VERSION));
  EXPECT_FALSE(self_update(*session, folder.context, folder.cache));
  ASSERT_EQ(rejected_md5(), same);
  clear_feed();
  folder.context.options.check_only = true;
  EXPECT_FALSE(self_update(*session, folder.context, folder.cache));
  EXPECT_TRUE(feed().empty());
}

// A signed release lists the updater's version, so a check-only run names it, and does
// not count an updater that would not be installed as an update.
TEST_F(SelfUpdateTest, CheckOnlyWithASignedReleaseNamesTheVersion) {
  folder.context.options.check_only = true;
  const std::string bytes = "MZ newer " + marker("2.3.0");
  const std::string md5 = publish(bytes);
  const ReleaseFile updater{UPDATER_EXE_NAME, bytes.size(), md5, std::string(64, 'a')};
  UpdaterOffer offer;
  EXPECT_FALSE(self_update_signed(*session, folder.context, folder.cache, updater, parse_version("2.3.0"), &offer));
  EXPECT_TRUE(offer.differs);
  EXPECT_EQ(offer.size, bytes.size());
  std::vector<FeedLine> lines = feed();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, std::string(UPDATER_EXE_NAME) + ": updater 2.3.0 available (this is " + UPDATER_VERSION + ")");
  EXPECT_EQ(requests("GET", exe_url), 0);

  clear_feed();
  offer = UpdaterOffer{};
  EXPECT_FALSE(self_update_signed(*session, folder.context, folder.cache, updater, parse_version(UPDATER_VERSION), &offer));
  EXPECT_FALSE(offer.differs);
  EXPECT_TRUE(feed().empty());
  EXPECT_EQ(read_file(folder.context.updater_path), running);
}

std::optional<uint64_t> unreadable(const std::string&) { return std::nullopt; }

// A copy whose marker could not be read says nothing about its version: it is not
// remembered as rejected, and the next run tries it again.
TEST_F(SelfUpdateTest, UnreadableCopyIsTriedAgainNextTime) {
  std::string same = publish("MZ same version " + marker(UPDATER_VERSION));
  set_marker_reader_for_testing(unreadable);
  EXPECT_FALSE(self_update(*session, folder.context, folder.cache));
  EXPECT_EQ(requests("GET", exe_url), 1);
  EXPECT_EQ(rejected_md5(), "");
  EXPECT_FALSE(plat::file_exists(folder.context.updater_path + ".new"));
  EXPECT_EQ(read_file(folder.context.updater_path), running);
  std::vector<FeedLine> lines = feed();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "  could not read the new updater - trying again next time");
  EXPECT_EQ(lines[0].color, FeedColor::Bad);

  set_marker_reader_for_testing(nullptr);
  EXPECT_FALSE(self_update(*session, folder.context, folder.cache));
  EXPECT_EQ(requests("GET", exe_url), 2);
  EXPECT_EQ(rejected_md5(), same);
}

TEST_F(SelfUpdateTest, UnusableChecksumEndsQuietly) {
  for (const std::string& text : {std::string("not a digest"), std::string()}) {
    server->on(exe_url + ".md5", reply(200, text));
    EXPECT_FALSE(self_update(*session, folder.context, folder.cache));
  }
  server->on(exe_url + ".md5", reply(404));
  EXPECT_FALSE(self_update(*session, folder.context, folder.cache));
  EXPECT_EQ(requests("GET", exe_url), 0);
  EXPECT_TRUE(feed().empty());
}

TEST_F(SelfUpdateTest, CopyThatIsNotNewerIsRejectedOnceAndRemembered) {
  std::string same = publish("MZ same version " + marker(UPDATER_VERSION));
  EXPECT_FALSE(self_update(*session, folder.context, folder.cache));
  EXPECT_EQ(status_text(), "Checking for a new updater...");
  EXPECT_EQ(requests("GET", exe_url), 1);
  EXPECT_FALSE(plat::file_exists(folder.context.updater_path + ".new"));
  EXPECT_EQ(read_file(folder.context.updater_path), running);
  EXPECT_EQ(rejected_md5(), same);
  // Saved at once, so that the next start of the updater remembers it too.
  EXPECT_NE(read_file(md5_cache_path(folder.context.data_dir)).find(rejected_key() + "\t0\t0\t" + same + "\n"), std::string::npos);

  load_md5_cache(folder.cache, folder.context.data_dir);
  EXPECT_FALSE(self_update(*session, folder.context, folder.cache));
  EXPECT_EQ(requests("GET", exe_url), 1);

  // A different copy on the server is looked at again, even an older one.
  std::string older = publish("MZ older " + marker("2.1.9"));
  EXPECT_FALSE(self_update(*session, folder.context, folder.cache));
  EXPECT_EQ(requests("GET", exe_url), 2);
  EXPECT_EQ(rejected_md5(), older);

  publish("MZ no version " + std::string(VERSION_MARKER_KEY) + "x;");
  EXPECT_FALSE(self_update(*session, folder.context, folder.cache));
  EXPECT_EQ(requests("GET", exe_url), 3);
  EXPECT_EQ(read_file(folder.context.updater_path), running);
}

TEST_F(SelfUpdateTest, FailedDownloadLeavesNoNewFile) {
  server->on(exe_url + ".md5", reply(200, std::string(32, 'a')));
  server->on(exe_url, reply(404));
  EXPECT_FALSE(self_update(*session, folder.context, folder.cache));
  EXPECT_FALSE(plat::file_exists(folder.context.updater_path + ".new"));
  EXPECT_EQ(read_file(folder.context.updater_path), running);
  EXPECT_EQ(rejected_md5(), "");
}

// The new updater here is the argument recorder: started with "--updated" first, it
// writes its working folder and the remaining arguments into a file named "--updated".
TEST_F(SelfUpdateTest, NewerUpdaterIsSwappedInAndStartedWithTheRestartArguments) {
  folder.context.options.launch = true;
  folder.context.options.console = true;
  folder.context.options.overwrite_local = true;  // not carried over
  std::string program = read_file(test_program("fnh_echo_args"));
  ASSERT_FALSE(program.empty());
  std::string newer = program + marker("2.3.0");
  publish(newer);

  EXPECT_TRUE(self_update(*session, folder.context, folder.cache));
  std::vector<FeedLine> lines = feed();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().text, "New updater 2.3.0 - restarting it...");
  EXPECT_EQ(lines.back().color, FeedColor::Notice);
  EXPECT_EQ(read_file(folder.context.updater_path), newer);
  // The running copy steps aside only where the system cannot rename over it (Windows).
  if (plat::file_exists(folder.context.updater_path + ".old")) {
    EXPECT_EQ(read_file(folder.context.updater_path + ".old"), running);
  }
  EXPECT_EQ(plat::file_exists(folder.context.updater_path + ".old"), testsrv::running_under_wine());
  EXPECT_FALSE(plat::file_exists(folder.context.updater_path + ".new"));

  std::string record = join_path(folder.context.game_dir, "--updated");
  const std::string text = wait_for_record(record, 15000);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(lines_of(text), (std::vector<std::string>{folder.context.game_dir, "--launch", "--console", "--gamedir",
                                                                   folder.context.game_dir}));
}

}  // namespace

namespace {

// A virus scanner holding the running executable: the swap fails, the feed says so and
// that the game update goes on, and the verified copy waits for the next run, which
// puts it in place without downloading it again.
TEST_F(SelfUpdateTest, HeldUpdaterKeepsTheVerifiedCopyForTheNextRun) {
  if (!held_files_block_replacement()) GTEST_SKIP() << "a file held open blocks no rename on this system";
  std::string program = read_file(test_program("fnh_echo_args"));
  ASSERT_FALSE(program.empty());
  std::string newer = program + marker("2.3.0");
  publish(newer);
  {
    std::shared_ptr<HeldFile> scanner = hold_file(folder.context.updater_path);
    EXPECT_FALSE(self_update(*session, folder.context, folder.cache));
  }
  std::vector<FeedLine> lines = feed();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().text.rfind("New updater 2.3.0 could not be put in place (error ", 0), 0u) << lines.back().text;
  EXPECT_NE(lines.back().text.find(") - the game update goes on with this updater"), std::string::npos);
  EXPECT_EQ(lines.back().color, FeedColor::Bad);
  for (const FeedLine& line : lines) EXPECT_EQ(line.text.find("restarting"), std::string::npos) << line.text;
  EXPECT_EQ(read_file(folder.context.updater_path), running);
  EXPECT_EQ(read_file(folder.context.updater_path + ".new"), newer);
  EXPECT_EQ(requests("GET", exe_url), 1);

  clear_feed();
  EXPECT_TRUE(self_update(*session, folder.context, folder.cache));
  EXPECT_EQ(requests("GET", exe_url), 1);
  EXPECT_EQ(read_file(folder.context.updater_path), newer);
  EXPECT_EQ(feed().back().text, "New updater 2.3.0 - restarting it...");
  ASSERT_TRUE(wait_for_file(join_path(folder.context.game_dir, "--updated"), 15000));
}

}  // namespace
