// The file-list fetch: passes, hosts, waits, status texts and failure lines.
#include <mutex>

#include "engine/file_list.h"
#include "engine/pause_testing.h"
#include "support/net_fixture.h"
#include "support/platform_support.h"

using namespace core;
using namespace engine;

namespace {

using testsrv::reply;

// One pause between two passes, stored with the status text on show at that moment, so a test can
// check the length and the message together.
struct Wait {
  uint32_t ms;
  std::string status;
};
std::vector<Wait> waits;
// Stands in for the real pause and returns at once, so the 4 and 8 second waits cost a test no
// time. It locks state_mutex to read the status, so the fetch must not hold that mutex when it
// pauses, or this would deadlock.
void record_wait(uint32_t ms) {
  std::lock_guard<std::mutex> lock(state_mutex);
  waits.push_back({ms, shared_state.status});
}

// Runs fetch_file_list against two local servers. A test sets the replies, names the hosts in the
// order they are to be asked, calls fetch(), then looks at the answer, the feed and the recorded
// waits.
struct FileListTest : NetTest {
  void SetUp() override {
    NetTest::SetUp();
    waits.clear();
    change_run_pauses_for_testing([](RunPauses& p) { p.file_list_pass = record_wait; });
    {
      // The feed and the status are shared by the whole process, so lines left by an earlier test
      // would spoil the exact line counts below.
      std::lock_guard<std::mutex> lock(state_mutex);
      shared_state.feed.clear();
      shared_state.status = "Connecting...";
    }
    primary = testsrv::start_fault_server();
    fallback = testsrv::start_fault_server();
    // A fatal failure in SetUp keeps the test body from running, so the tests can use both servers
    // without a null check.
    ASSERT_NE(primary, nullptr);
    ASSERT_NE(fallback, nullptr);
  }
  void TearDown() override {
    NetTest::TearDown();
    // Puts default pauses back, so that record_wait does not stay installed for tests outside this
    // fixture.
    set_run_pauses_for_testing({});
  }
  void hosts(const std::string& first, const std::string& second) {
    context.update_hosts = {first, second};
  }
  // Returns a copy taken under the lock, so the assertions can read the lines without holding
  // state_mutex.
  std::vector<FeedLine> feed() {
    std::lock_guard<std::mutex> lock(state_mutex);
    return shared_state.feed;
  }
  // Takes a new token from cancel_requested on each call, so a test may set the flag first. The
  // whole answer is kept because the host matters even when the fetch fails.
  bool fetch() {
    context.stop = core::StopToken(cancel_requested);
    answer = fetch_file_list(context);
    return answer.ok;
  }
  std::unique_ptr<testsrv::FaultServer> primary, fallback;
  FileListAnswer answer;
  RunContext context;
};

const char* const HINT =
    "Check your internet connection. If it keeps failing, allow FNH_Updater in your antivirus / firewall.";

TEST_F(FileListTest, PrimaryAnswers) {
  primary->on("/dat/filelist.txt", reply(200, "maps/a.pck\n"));
  // The fallback has a different text, so an answer taken from the wrong host would show.
  fallback->on("/dat/filelist.txt", reply(200, "wrong\n"));
  hosts(primary->host, fallback->host);
  ASSERT_TRUE(fetch());
  EXPECT_EQ(answer.text, "maps/a.pck\n");
  EXPECT_EQ(answer.host, primary->host);
  std::vector<FeedLine> lines = feed();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "Update server: " + primary->host);
  EXPECT_EQ(lines[0].color, FeedColor::Muted);
  EXPECT_EQ(primary->count("/dat/filelist.txt"), 1);
  EXPECT_TRUE(fallback->requests().empty());
  EXPECT_TRUE(waits.empty());
}

TEST_F(FileListTest, PrimaryDownFallbackAnswers) {
  fallback->on("/dat/filelist.txt", reply(200, "x\n"));
  // Nothing listens on an unused port, so the first host refuses the connection and the fallback
  // gets its turn within the same pass.
  hosts(testsrv::host_with_port(testsrv::unused_port()), fallback->host);
  ASSERT_TRUE(fetch());
  EXPECT_EQ(answer.text, "x\n");
  EXPECT_EQ(answer.host, fallback->host);
  std::vector<FeedLine> lines = feed();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "Update server: " + fallback->host);
}

TEST_F(FileListTest, PrimaryTimesOutFallbackAnswers) {
  // Shortens the time-out to half a second, since the primary accepts the request and then sends
  // no headers.
  plat::set_net_timeout_for_testing(500);
  primary->on("/dat/filelist.txt", testsrv::stall_before_headers(0));
  fallback->on("/dat/filelist.txt", reply(200, "x\n"));
  hosts(primary->host, fallback->host);
  ASSERT_TRUE(fetch());
  EXPECT_EQ(answer.host, fallback->host);
  // Only the line naming the server is there: the primary's failure is not reported once another
  // host has answered.
  EXPECT_EQ(feed().size(), 1u);
}

TEST_F(FileListTest, HtmlCountsAsNotFound) {
  // Status 200 alone is not enough. The blank characters before the tag check that the page is
  // recognised even when it does not start at the first byte.
  primary->on("/dat/filelist.txt", reply(200, " \r\n<html>captive portal</html>"));
  fallback->on("/dat/filelist.txt", reply(200, "y\n"));
  hosts(primary->host, fallback->host);
  ASSERT_TRUE(fetch());
  EXPECT_EQ(answer.text, "y\n");
  EXPECT_EQ(answer.host, fallback->host);
}

// A list of nothing but white space is a successful fetch with no entries, which must stay
// distinct from a failed one.
TEST_F(FileListTest, EmptyListIsFetched) {
  primary->on("/dat/filelist.txt", reply(200, " \r\n\t"));
  hosts(primary->host, fallback->host);
  ASSERT_TRUE(fetch());
  EXPECT_TRUE(parse_file_list(answer.text).empty());
}

// Neither server has a reply set for the path, so both answer that it is not found. That answer is
// final: one request each, no wait, one line per host and a summary naming the last host asked.
// The connection hint is left out because the servers were reached.
TEST_F(FileListTest, BothNotFound) {
  hosts(primary->host, fallback->host);
  ASSERT_FALSE(fetch());
  std::vector<FeedLine> lines = feed();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "  " + primary->host + ": not found on server");
  EXPECT_EQ(lines[1].text, "  " + fallback->host + ": not found on server");
  EXPECT_EQ(lines[2].text, "Could not reach the update server. Last error - " + fallback->host +
                               ": not found on server");
  for (const FeedLine& line : lines) EXPECT_EQ(line.color, FeedColor::Bad);
  EXPECT_TRUE(waits.empty());
  EXPECT_EQ(primary->count("/dat/filelist.txt"), 1);
  EXPECT_EQ(fallback->count("/dat/filelist.txt"), 1);
  // After a failure the answer still names a host, the first in the list.
  EXPECT_EQ(answer.host, primary->host);
}

// Hosts that refuse the connection at once are reported after one pass: asking them
// again after 4 and 8 seconds would hear the same refusal.
TEST_F(FileListTest, RefusedHostsOnePassAndTheHint) {
  std::string first = testsrv::host_with_port(testsrv::unused_port());
  std::string second = testsrv::host_with_port(testsrv::unused_port());
  hosts(first, second);
  ASSERT_FALSE(fetch());
  EXPECT_TRUE(waits.empty());
  std::vector<FeedLine> lines = feed();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].text, "  " + first + ": could not reach server (" + refused_text() + ")");
  EXPECT_EQ(lines[1].text, "  " + second + ": could not reach server (" + refused_text() + ")");
  EXPECT_EQ(lines[2].text, "Could not reach the update server. Last error - " + second +
                               ": could not reach server (" + refused_text() + ")");
  EXPECT_EQ(lines[3].text, HINT);
  EXPECT_EQ(answer.host, first);
}

// A host that may come back (a reset, a lost answer) keeps the passes and their waits,
// also beside a host that refuses.
TEST_F(FileListTest, LossyHostKeepsThePasses) {
  plat::set_net_timeout_for_testing(500);
  primary->on("/dat/filelist.txt", testsrv::reset_after("partial", 0));
  const std::string refusing = testsrv::host_with_port(testsrv::unused_port());
  // The second round pairs the resetting primary with a host that refuses at once: one host worth
  // retrying is enough to keep all passes.
  for (const std::string& second : {fallback->host, refusing}) {
    SCOPED_TRACE(second);
    waits.clear();
    // The servers outlive a round, so the count of 3 further down holds only if the requests of
    // the round before are dropped.
    primary->clear_requests();
    // A host that answers nothing until the time-out (Wine takes an empty reply for an
    // empty answer at times).
    fallback->on("/dat/filelist.txt", testsrv::stall_before_headers(0));
    hosts(primary->host, second);
    ASSERT_FALSE(fetch());
    // Three passes have two waits between them, 4 seconds before the second and 8 before the
    // third. None follows the last pass.
    ASSERT_EQ(waits.size(), 2u);
    EXPECT_EQ(waits[0].ms, 4000u);
    EXPECT_EQ(waits[0].status, "Can't reach the update server - trying again (2 of 3)...");
    EXPECT_EQ(waits[1].ms, 8000u);
    EXPECT_EQ(waits[1].status, "Can't reach the update server - trying again (3 of 3)...");
    EXPECT_EQ(primary->count("/dat/filelist.txt"), 3);
    // The feed is not cleared between rounds, so only its last line is compared.
    EXPECT_EQ(feed().back().text, HINT);
  }
}

// The last line says what the player can do about the failure that ended the fetch: a
// certificate is no matter of the internet connection, and its date only of the clock.
TEST_F(FileListTest, TheHintFitsTheFailure) {
  const std::string untrusted =
      "The update server's certificate is not trusted by this PC, so nothing was downloaded. An antivirus or a "
      "proxy that scans HTTPS can cause this.";
  const std::string no_channel = "A secure connection to the update server could not be made, so nothing was downloaded.";
  // Wine answers every certificate failure with 12157 and no reasons.
  const bool wine = testsrv::running_under_wine();
  struct Case {
    const char* what;
    testsrv::Cert cert;
    std::string last_line;
  };
  const Case cases[] = {
      {"an authority nobody trusts", testsrv::Cert::OtherCa, untrusted},
      {"another host's name", testsrv::Cert::WrongName, untrusted},
      {"an expired certificate: the clock line alone", testsrv::Cert::Expired, std::string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::lock_guard<std::mutex> lock(state_mutex);
      shared_state.feed.clear();
    }
    auto server = testsrv::start_fault_server({.cert = c.cert});
    ASSERT_NE(server, nullptr);
    server->on("/dat/filelist.txt", reply(200, "x\n"));
    // The same server is listed twice, so the fallback cannot rescue the fetch or end it with a
    // different kind of failure.
    hosts(server->host, server->host);
    ASSERT_FALSE(fetch());
    const std::vector<FeedLine> lines = feed();
    ASSERT_FALSE(lines.empty());
    const std::string expected = wine ? no_channel : c.last_line;
    // rfind with start position 0 can match only at the very beginning, so a result of 0 means the
    // line starts with this text.
    if (expected.empty())
      EXPECT_EQ(lines.back().text.rfind("Could not reach the update server. Last error - ", 0), 0u) << lines.back().text;
    else
      EXPECT_EQ(lines.back().text, expected);
    // Holds for each line, not just the last: the general connection hint must not appear anywhere
    // after a certificate failure.
    for (const FeedLine& line : lines) EXPECT_EQ(line.text.find("Check your internet connection"), std::string::npos);
  }
}

// A refusal counts only when three things agree: the result is a network error, its code is
// NET_CANNOT_CONNECT, and it came in under FAST_REFUSAL_MS. The limit itself is already too slow.
// The last row has the right code and time but an HTTP status as its kind, so it does not count.
TEST(RefusedAtOnce, OnlyAQuickRefusal) {
  struct Case {
    plat::NetResult result;
    uint64_t elapsed_ms;
    bool refused;
  };
  const Case cases[] = {
      {{plat::Net::Error, plat::NET_CANNOT_CONNECT, 0}, 3, true},
      {{plat::Net::Error, plat::NET_CANNOT_CONNECT, 0}, engine::FAST_REFUSAL_MS - 1, true},
      // A connect that gave up after its SYNs went unanswered: a lossy path.
      {{plat::Net::Error, plat::NET_CANNOT_CONNECT, 0}, engine::FAST_REFUSAL_MS, false},
      {{plat::Net::Error, plat::NET_TIMEOUT, 0}, 3, false},
      {{plat::Net::Error, plat::NET_CONNECTION_RESET, 0}, 3, false},
      {{plat::Net::HttpStatus, plat::NET_CANNOT_CONNECT, 0}, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elapsed_ms);
    EXPECT_EQ(engine::refused_at_once(c.result, c.elapsed_ms), c.refused) << c.result.code;
  }
}

// A list of 8 MiB or more is refused as too large: asking again would bring the same
// answer, and it is no network failure, so there is no further pass and no hint.
TEST_F(FileListTest, OversizedListIsTooLargeNotANetworkFailure) {
  // The body is exactly TEXT_LIMIT bytes long, which checks that the limit itself is already
  // refused and not just sizes above it.
  primary->on("/dat/filelist.txt", reply(200, std::string(plat::TEXT_LIMIT, 'a')));
  hosts(primary->host, fallback->host);
  ASSERT_FALSE(fetch());
  EXPECT_EQ(primary->count("/dat/filelist.txt"), 1);
  EXPECT_EQ(fallback->count("/dat/filelist.txt"), 1);
  std::vector<FeedLine> lines = feed();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "  " + primary->host + ": answer too large");
  // The summary carries the failure of the host asked last, here the fallback's missing file,
  // while the size problem appears only in the primary's own line.
  EXPECT_EQ(lines[2].text, "Could not reach the update server. Last error - " + fallback->host +
                               ": not found on server");
  EXPECT_TRUE(waits.empty());
}

TEST_F(FileListTest, CancelledBeforehandLogsNothing) {
  hosts(primary->host, fallback->host);
  // Set before fetch() builds its token, so the fetch starts out cancelled and must return before
  // it contacts the primary.
  cancel_requested = true;
  EXPECT_FALSE(fetch());
  EXPECT_TRUE(primary->requests().empty());
}

}  // namespace
