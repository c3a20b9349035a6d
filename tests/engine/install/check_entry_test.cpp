/*
 * Runs check_entry against a local server and a temporary game folder to see how one listed file
 * is judged. The server's checksum text is fetched first. A usable digest is compared with the
 * local file, and only a file that differs or is missing costs a further HEAD request for its size
 * and time. The tests count requests and recorded waits as well as reading the entry, because a
 * needless request or retry would not show in the result. The last test carries an entry on to
 * report_entry, to follow a TLS failure from a pool worker to its feed line.
 */
#include <atomic>

#include "engine/file_list.h"
#include "engine/local_check.h"
#include "engine/md5_cache.h"
#include "engine/worker_pool.h"
#include "support/server_fixture.h"
#include "plat/files.h"
#include "plat/tls.h"
#include "support/platform_support.h"

using namespace core;
using namespace engine;

namespace {

using testsrv::file_reply;
using testsrv::reply;

const std::string MD5_HELLO = "5d41402abc4b2a76b9719d911017c592";  // "hello"
// The Last-Modified time the fault server sends: Sun, 06 Nov 1994 08:49:37 GMT.
constexpr int64_t SERVER_MODIFIED = 784111777;

class CheckEntryTest : public ServerTest {
 protected:
  FileEntry listed(const std::string& path) {
    FileEntry e;
    e.path = path;
    return e;
  }

  // Runs the check on the test's own session and thread, and returns the entry that check_entry
  // filled in place.
  FileEntry check(const std::string& path) {
    FileEntry e = listed(path);
    check_entry(*session, folder.context, folder.cache, e, checked);
    return e;
  }

  std::atomic<uint64_t> checked{0};
};

TEST_F(CheckEntryTest, MissingLocalFileNeedsUpdateAndGetsItsSize) {
  // The text starts with blank lines and spaces and has its digest in capitals. The entry must
  // still end up with the bare digest in lower case, or comparing it with a locally computed one
  // would fail.
  server->on("/dat/maps/a.pck.md5", reply(200, "\r\n  5D41402ABC4B2A76B9719D911017C592  a.pck\r\n"));
  server->on("/dat/maps/a.pck", file_reply("hello"));
  FileEntry e = check("maps/a.pck");
  EXPECT_TRUE(e.checked);
  EXPECT_EQ(e.md5.net, plat::Net::Ok);
  EXPECT_EQ(e.server_md5, MD5_HELLO);
  EXPECT_TRUE(e.needs_update);
  EXPECT_FALSE(e.local_newer);
  EXPECT_EQ(e.remote_size, 5u);
  EXPECT_EQ(checked.load(), 1u);
  EXPECT_EQ(requests("HEAD", "/dat/maps/a.pck"), 1);
  // With no local file there was nothing to hash, so no digest may be remembered.
  std::lock_guard<std::mutex> lock(folder.cache.mutex);
  EXPECT_TRUE(folder.cache.entries.empty());
}

TEST_F(CheckEntryTest, CurrentFileIsNotAskedAboutItsSize) {
  server->on("/dat/a.pck.md5", reply(200, MD5_HELLO + "\n"));
  server->on("/dat/a.pck", file_reply("hello"));
  ASSERT_TRUE(write_file(folder.data_file("a.pck"), "hello"));
  FileEntry e = check("a.pck");
  EXPECT_TRUE(e.checked);
  EXPECT_FALSE(e.needs_update);
  EXPECT_EQ(e.remote_size, 0u);
  EXPECT_EQ(requests("HEAD", "/dat/a.pck"), 0);
  std::lock_guard<std::mutex> lock(folder.cache.mutex);
  // The local digest is remembered under the path from the game folder, with the dat/ prefix that
  // the listed path lacks.
  EXPECT_EQ(folder.cache.entries.count("dat/a.pck"), 1u);
}

// Without a usable digest the file is neither marked for update nor asked about its size, but it
// still counts as checked. A 404 is final and asked once. A 500 is asked four times, with waits of
// 2, 4 and 8 seconds between the requests.
TEST_F(CheckEntryTest, UnusableChecksumsAreNotCompared) {
  struct Case {
    const char* what;
    testsrv::FaultReply answer;
    plat::Net net;
    int32_t code;
    int requests;
    std::vector<uint32_t> waits;
  };
  const std::vector<Case> cases = {
      {"40-character token", reply(200, MD5_HELLO + "01234567  a.pck\n"), plat::Net::Ok, 0, 1, {}},
      {"empty text", reply(200, ""), plat::Net::Ok, 0, 1, {}},
      {"not found: asked once", reply(404, "nope"), plat::Net::NotFound, 0, 1, {}},
      {"server error: asked four times", reply(500, "oops"), plat::Net::HttpStatus, 500, 4, {2000, 4000, 8000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server->clear_requests();
    waits.clear();
    server->on("/dat/a.pck.md5", c.answer);
    server->on("/dat/a.pck", file_reply("hello"));
    FileEntry e = check("a.pck");
    EXPECT_TRUE(e.checked);
    EXPECT_EQ(e.md5.net, c.net);
    EXPECT_EQ(e.md5.code, c.code);
    EXPECT_NE(e.server_md5.size(), 32u);
    EXPECT_FALSE(e.needs_update);
    EXPECT_EQ(requests("GET", "/dat/a.pck.md5"), c.requests);
    EXPECT_EQ(requests("HEAD", "/dat/a.pck"), 0);
    EXPECT_EQ(waits, c.waits);
  }
}

// A changed file in a development folder stays when it was written after the server's copy.
TEST_F(CheckEntryTest, DevelopmentFolderKeepsNewerLocalBuilds) {
  struct Case {
    const char* what;
    bool dev;
    bool overwrite;
    bool server_time;
    int64_t local_time;
    bool kept;
  };
  const Case cases[] = {
      {"local build written later", true, false, true, SERVER_MODIFIED + 1, true},
      {"same second is not newer", true, false, true, SERVER_MODIFIED, false},
      {"local build older", true, false, true, SERVER_MODIFIED - 100, false},
      {"--overwrite-local", true, true, true, SERVER_MODIFIED + 1, false},
      {"no Last-Modified from the server", true, false, false, SERVER_MODIFIED + 1, false},
      {"normal folder", false, false, true, SERVER_MODIFIED + 1, false},
  };
  server->on("/dat/a.pck.md5", reply(200, MD5_HELLO));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    folder.context.dev_folder = c.dev;
    folder.context.options.overwrite_local = c.overwrite;
    server->on("/dat/a.pck", c.server_time ? file_reply("hello") : reply(200, "hello"));
    // Same length as the server's "hello", so only the digest can tell the two apart.
    ASSERT_TRUE(write_file(folder.data_file("a.pck"), "world"));
    // Has to come after the write, which would itself set the time to now.
    ASSERT_TRUE(set_write_time(folder.data_file("a.pck"), c.local_time));
    FileEntry e = check("a.pck");
    // Stays true even for a kept file: local_newer is set beside it and does not replace it.
    EXPECT_TRUE(e.needs_update);
    EXPECT_EQ(e.local_newer, c.kept);
    EXPECT_EQ(e.remote_size, 5u);
  }
}

// A checksum text is fetched on a pool worker and reported on the run thread: the
// reasons of its failed TLS check travel with its result, not in the reporting
// thread's state, whose own last request here succeeded.
TEST_F(CheckEntryTest, TlsReasonsOfAWorkersRequestReachItsLine) {
  auto expired = testsrv::start_fault_server({.cert = testsrv::Cert::Expired});
  ASSERT_NE(expired, nullptr);
  FileEntry e = listed("maps/a.pck");
  // The entry is captured by reference and read right below, so the work must be finished when
  // this call returns.
  run_parallel(
      expired->host, folder.context.stop, 1, [&](plat::Session& worker, uint64_t) { check_entry(worker, folder.context, folder.cache, e, checked); }, {});
  // Made on the reporting thread after the worker's failure. If report_entry looked at this
  // thread's last request, it would find a success and lose the certificate reason.
  server->on("/ok.txt", reply(200, "fine"));
  std::string text;
  ASSERT_EQ(plat::fetch_once(*session, "/ok.txt", text).net, plat::Net::Ok);
  clear_feed();
  EXPECT_EQ(report_entry(e), CheckOutcome::Problem);
  std::vector<FeedLine> lines = feed();
  ASSERT_EQ(lines.size(), 1u);
  // Wine's client names no reasons for a certificate it refuses.
  const std::string reason =
      testsrv::running_under_wine()
          ? plat::fetch_error_text({plat::Net::Error, testsrv::WINE_SECURE_CHANNEL_ERROR})
          : coded("could not reach server (secure connection failed", 12175) + ": certificate date invalid (check the PC's "
            "clock))";
  EXPECT_EQ(lines[0].text, "maps/a.pck: " + reason);
  // The handshake failed, so the server never got to see an HTTP request.
  EXPECT_EQ(expired->count("/dat/maps/a.pck.md5"), 0);
}

}  // namespace
