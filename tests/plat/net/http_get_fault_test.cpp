// Answers nginx will not give on request: odd statuses, missing headers, and what
// the client sends.
#include <cstdio>
#include <thread>

#include "support/net_fixture.h"
#include "plat/time.h"

using namespace core;

namespace {

using testsrv::FaultReply;
using testsrv::reply;

struct StatusCase {
  const char* name;
  FaultReply answer;
  uint64_t offset;
  uint64_t length;
  plat::Net result;
  int32_t code;
  size_t total;
};

// Five bytes announced by a Content-Length header of our own making.
FaultReply length_header(const std::string& value) {
  FaultReply r = reply(200, "fives", {"Content-Length: " + value});
  r.content_length = false;
  return r;
}

TEST_F(FaultTest, StatusRules) {
  const StatusCase cases[] = {
      {"206 to an unranged request", reply(206, "abc", {"Content-Range: bytes 0-2/3"}), 0, 0,
       plat::Net::HttpStatus, 206, 0},
      {"416 to an unranged request", reply(416), 0, 0, plat::Net::HttpStatus, 416, 0},
      {"416 to a range from 0", reply(416), 0, 100, plat::Net::NoResume, 0, 0},
      {"500 to a resume", reply(500, "oops"), 5000, 0, plat::Net::HttpStatus, 500, 0},
      {"404 to a resume", reply(404), 5000, 0, plat::Net::NotFound, 0, 0},
      {"503", reply(503, "busy"), 0, 0, plat::Net::HttpStatus, 503, 0},
      {"206 with the total as an asterisk", reply(206, "abcde", {"Content-Range: bytes 0-4/*"}), 0, 5,
       plat::Net::Ok, 0, 0},
      {"206 without a slash", reply(206, "abcde", {"Content-Range: bytes 0-4"}), 0, 5, plat::Net::Ok, 0, 0},
      {"206 naming 5000-9999 of 10000",
       reply(206, std::string(5000, 'x'), {"Content-Range: bytes 5000-9999/10000"}), 5000, 0, plat::Net::Ok, 0,
       10000},
      {"200 without Content-Length", [] {
         FaultReply r = reply(200, "no length");
         r.content_length = false;
         return r;
       }(), 0, 0, plat::Net::Ok, 0, 0},
      // Header values are read up to 95 (Content-Range) and 31 (Content-Length)
      // characters; a longer one counts as missing.
      {"Content-Range of 95 characters",
       reply(206, "abcde", {"Content-Range: bytes 0-4/" + std::string(84, '0') + "5"}), 0, 5, plat::Net::Ok, 0, 5},
      {"Content-Range of 96 characters",
       reply(206, "abcde", {"Content-Range: bytes 0-4/" + std::string(85, '0') + "5"}), 0, 5, plat::Net::Ok, 0, 0},
      {"Content-Length of 31 characters", length_header(std::string(30, '0') + "5"), 0, 0, plat::Net::Ok, 0, 5},
      {"Content-Length of 32 characters", length_header(std::string(31, '0') + "5"), 0, 0, plat::Net::Ok, 0, 0},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    server->on("/x", c.answer);
    connect_to(server->host);
    Received got;
    int32_t code = -1;
    EXPECT_EQ(get("/x", c.offset, c.length, got, code), c.result);
    EXPECT_EQ(code, c.code);
    for (size_t total : got.totals) EXPECT_EQ(total, c.total);
    if (c.result == plat::Net::Ok) EXPECT_EQ(got.body, c.answer.body);
    else EXPECT_EQ(got.body, "");
  }
}

TEST_F(FaultTest, RequestsCarryTheAgentTheNoCacheHeaderAndTheRange) {
  server->on("/r", testsrv::file_reply(std::string(20000, 'r')));
  Received got;
  int32_t code = 0;
  get("/r", 0, 0, got, code);
  get("/r", 0, 1000, got, code);
  get("/r", 5000, 0, got, code);
  get("/r", 5000, 100, got, code);
  std::vector<testsrv::RecordedRequest> requests = server->requests();
  ASSERT_EQ(requests.size(), 4u);
  for (const testsrv::RecordedRequest& r : requests) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.header("User-Agent"), std::string("FNH-Updater/") + UPDATER_VERSION);
    EXPECT_NE(r.header("Cache-Control").find("no-cache"), std::string::npos);
    EXPECT_EQ(r.header("Host"), server->host);
  }
  EXPECT_FALSE(requests[0].has_header("Range"));
  EXPECT_EQ(requests[1].header("Range"), "bytes=0-999");
  EXPECT_EQ(requests[2].header("Range"), "bytes=5000-");
  EXPECT_EQ(requests[3].header("Range"), "bytes=5000-5099");
  // One session keeps its connection alive across requests.
  for (const testsrv::RecordedRequest& r : requests) EXPECT_EQ(r.connection, requests[0].connection);
}

TEST_F(FaultTest, HeadWithAndWithoutLastModified) {
  server->on("/dated", testsrv::file_reply("twelve bytes"));
  server->on("/undated", reply(200, "seven b"));
  uint64_t size = 0;
  int64_t modified = -1;
  ASSERT_TRUE(head("/dated", size, modified));
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(modified, 784111777);  // Sun, 06 Nov 1994 08:49:37 GMT
  ASSERT_TRUE(head("/undated", size, modified));
  EXPECT_EQ(size, 7u);
  EXPECT_EQ(modified, 0);
  server->on("/gone", reply(500));
  EXPECT_FALSE(head("/gone", size, modified));
  std::vector<testsrv::RecordedRequest> requests = server->requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "HEAD");
  EXPECT_EQ(requests[0].header("User-Agent"), std::string("FNH-Updater/") + UPDATER_VERSION);
  // A bodiless answer leaves the connection for the next request.
  EXPECT_EQ(requests[1].connection, requests[0].connection);
  EXPECT_EQ(requests[2].connection, requests[0].connection);
}

TEST_F(FaultTest, RefusingSinkAndCancellation) {
  server->on("/body", reply(200, std::string(100000, 'b')));
  int32_t code = -1;
  auto refuse = [](const uint8_t*, size_t, size_t) { return false; };
  EXPECT_EQ(get_with("/body", refuse, code), plat::Net::Error);
  EXPECT_EQ(code, 0);

  int calls = 0;
  auto cancel_inside = [this, &calls](const uint8_t*, size_t, size_t) {
    ++calls;
    cancel_requested = true;
    return true;
  };
  EXPECT_EQ(get_with("/body", cancel_inside, code), plat::Net::Cancelled);
  EXPECT_EQ(calls, 1);

  // Already cancelled: the status is read, the body is not.
  calls = 0;
  auto count = [&calls](const uint8_t*, size_t, size_t) {
    ++calls;
    return true;
  };
  EXPECT_EQ(get_with("/body", count, code), plat::Net::Cancelled);
  EXPECT_EQ(calls, 0);

  // A refusal while cancelled counts as the cancel.
  EXPECT_EQ(get_with("/body", refuse, code), plat::Net::Cancelled);
  cancel_requested = false;
  auto cancel_and_refuse = [this](const uint8_t*, size_t, size_t) {
    cancel_requested = true;
    return false;
  };
  EXPECT_EQ(get_with("/body", cancel_and_refuse, code), plat::Net::Cancelled);
}

// A cancel during a slow body is seen with the next bytes, not only once a whole
// read block has filled: what came so far reaches the sink, then the request ends.
TEST_F(FaultTest, CancelDuringASlowBody) {
  // 8 KiB every 100 ms: a full block would take over three seconds.
  server->on("/slow", testsrv::trickle(std::string(400000, 's'), 8192, 100));
  Received got;
  int32_t code = -1;
  // The cancel comes once the first bytes are surely in, however slow connecting was.
  testsrv::FaultServer* fault = server.get();
  std::thread canceller([this, fault] {
    for (int i = 0; i < 1000 && fault->count("/slow") == 0; ++i) plat::sleep_ms(10);
    plat::sleep_ms(250);
    cancel_requested = true;
  });
  plat::Net result = get("/slow", 0, 0, got, code);
  canceller.join();
  EXPECT_EQ(result, plat::Net::Cancelled);
  EXPECT_GT(got.body.size(), 0u);
  if (testsrv::running_under_wine()) {
    // Wine's WinHttpReadData returns only once the whole buffer is full.
    std::printf("under Wine: only a cancel before the end of the body is checked\n");
    EXPECT_LT(got.body.size(), 400000u);
  } else {
    EXPECT_LT(got.body.size(), plat::READ_BLOCK_SIZE);
  }
}

TEST_F(FaultTest, SessionOpensToTheHostNamedAtOpening) {
  server->on("/a", reply(200, "a"));
  Received got;
  int32_t code = 0;
  EXPECT_EQ(get("/a", 0, 0, got, code), plat::Net::Ok);
  EXPECT_EQ(got.body, "a");
}

}  // namespace
