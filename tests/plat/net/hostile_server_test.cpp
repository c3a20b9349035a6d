// Servers that are broken or hostile on purpose: bodies that never end, bodies longer
// than announced, ranges that start elsewhere, and trickles that never trip the
// receive time-out. Every request must end, with a failure the retry rules know.
#include <string>

#include "support/net_fixture.h"
#include "plat/time.h"

namespace {

using testsrv::FaultReply;
using testsrv::reply;

struct HostileTest : FaultTest {
  // The connection serial numbers of the requests for path, in order.
  std::vector<int> connections(const std::string& path) {
    std::vector<int> out;
    for (const testsrv::RecordedRequest& r : server->requests())
      if (r.path == path) out.push_back(r.connection);
    return out;
  }
};

// An error answer's body is dropped, but an endless one only up to the drain limit:
// the connection is given up instead, and the next request opens a new one.
TEST_F(HostileTest, EndlessErrorBodiesAreNotReadToTheEnd) {
  struct Case {
    const char* name;
    FaultReply answer;
    uint64_t offset;
    plat::Net result;
    int32_t code;
  };
  const Case cases[] = {
      {"404", testsrv::endless(404, std::string(16384, 'n')), 0, plat::Net::NotFound, 0},
      {"500", testsrv::endless(500, std::string(16384, 'e')), 0, plat::Net::HttpStatus, 500},
      {"416 to a resume", testsrv::endless(416, std::string(16384, 'r')), 100, plat::Net::NoResume, 0},
      {"503 to a resume", testsrv::endless(503, std::string(16384, 'b')), 100, plat::Net::HttpStatus, 503},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server->clear_requests();
    server->on("/e", {c.answer, reply(200, "after")});
    connect_to(server->host);
    Received got;
    int32_t code = -1;
    EXPECT_EQ(get("/e", c.offset, 0, got, code), c.result);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(got.body, "");
    EXPECT_EQ(get("/e", 0, 0, got, code), plat::Net::Ok);
    EXPECT_EQ(got.body, "after");
    std::vector<int> used = connections("/e");
    ASSERT_EQ(used.size(), 2u);
    EXPECT_NE(used[0], used[1]);
  }
  // A short error body is drained and the connection kept.
  server->clear_requests();
  server->on("/short", {reply(404, "not here"), reply(200, "here")});
  Received got;
  int32_t code = -1;
  EXPECT_EQ(get("/short", 0, 0, got, code), plat::Net::NotFound);
  EXPECT_EQ(get("/short", 0, 0, got, code), plat::Net::Ok);
  std::vector<int> used = connections("/short");
  ASSERT_EQ(used.size(), 2u);
  EXPECT_EQ(used[0], used[1]);
}

// A body stops at the size its answer announced; more is a broken answer, and what
// came up to that size reaches the sink so that a resume starts after it.
TEST_F(HostileTest, BodiesStopAtTheAnnouncedSize) {
  const std::string piece = numbered_bytes(10000);
  struct Case {
    const char* name;
    FaultReply answer;
    uint64_t offset;
    uint64_t length;
    size_t delivered;
    size_t total;
  };
  const Case cases[] = {
      {"206 naming bytes 0-99999", testsrv::endless(206, piece, {"Content-Range: bytes 0-99999/3000000"}), 0, 1000000,
       100000, 3000000},
      {"206 from 5000 naming its span", testsrv::endless(206, piece, {"Content-Range: bytes 5000-24999/3000000"}),
       5000, 0, 20000, 3000000},
      {"206 without Content-Range: the range asked for", testsrv::endless(206, piece), 0, 65536, 65536, 0},
      {"206 with the total unknown", testsrv::endless(206, piece, {"Content-Range: bytes 0-29999/*"}), 0, 1000000, 30000,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server->on("/big", c.answer);
    connect_to(server->host);
    Received got;
    int32_t code = -1;
    EXPECT_EQ(get("/big", c.offset, c.length, got, code), plat::Net::Error);
    EXPECT_EQ(code, plat::NET_INVALID_RESPONSE);
    ASSERT_EQ(got.body.size(), c.delivered);
    std::string expected;
    while (expected.size() < c.delivered) expected += piece;
    EXPECT_TRUE(got.body == expected.substr(0, c.delivered));
    for (size_t total : got.totals) EXPECT_EQ(total, c.total);
  }
}

// A Content-Length shorter than the bytes that follow: the answer is what it announced.
TEST_F(HostileTest, MoreBytesThanTheContentLengthSays) {
  server->on("/more", testsrv::raw_reply("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\n"
                                         "fiveandthensome"));
  Received got;
  int32_t code = -1;
  EXPECT_EQ(get("/more", 0, 0, got, code), plat::Net::Ok);
  EXPECT_EQ(got.body, "fivea");
}

// A range that starts where nobody asked would be written at the wrong place: no byte
// of it is taken.
TEST_F(HostileTest, ContentRangeStartingElsewhereIsRejected) {
  const std::string body = numbered_bytes(10000);
  struct Case {
    const char* name;
    uint64_t offset;
    uint64_t length;
    std::string range;
  };
  const Case cases[] = {
      {"asked from 5000, sent from 0", 5000, 0, "bytes 0-9999/10000"},
      {"asked from 0, sent from 4000", 0, 6000, "bytes 4000-9999/10000"},
      {"asked from 5000, sent from 5001", 5000, 100, "bytes 5001-5100/10000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server->on("/r", reply(206, body, {"Content-Range: " + c.range}));
    connect_to(server->host);
    Received got;
    int32_t code = -1;
    EXPECT_EQ(get("/r", c.offset, c.length, got, code), plat::Net::Error);
    EXPECT_EQ(code, plat::NET_INVALID_RESPONSE);
    EXPECT_EQ(got.body, "");
  }
  server->on("/r", reply(206, body.substr(5000), {"Content-Range: bytes 5000-9999/10000"}));
  Received got;
  int32_t code = -1;
  EXPECT_EQ(get("/r", 5000, 0, got, code), plat::Net::Ok);
  EXPECT_TRUE(got.body == body.substr(5000));
}

// A trickle keeps every byte within the receive time-out and would hold a request for
// hours: a request that brings less than MIN_RATE over a window, and a checksum text
// that is not complete by its deadline, end as time-outs.
TEST_F(HostileTest, TrickleEndsAsATimeOut) {
  plat::set_net_timeout_for_testing(1000);  // windows of 2 s, texts within 4 s
  connect_to(server->host);
  struct Case {
    const char* name;
    FaultReply answer;
    enum { Text, Range, DeadlinedText } how;
  };
  const Case cases[] = {
      {"a file list at 10 bytes a second", testsrv::trickle(std::string(1000, 'c'), 1, 100), Case::Text},
      {"a range at 100 bytes a second", testsrv::trickle(std::string(100000, 'r'), 10, 100), Case::Range},
      {"an endless range at 500 bytes a second", testsrv::endless(200, std::string(100, 'e'), {}, 200), Case::Range},
      // Fast enough for the rate, too slow for a checksum text's deadline.
      {"a checksum text at 20 KB a second", testsrv::trickle(std::string(400000, 't'), 4000, 200),
       Case::DeadlinedText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server->on("/slow", c.answer);
    connect_to(server->host);
    uint64_t start = plat::tick_ms();
    int32_t code = -1;
    plat::Net result;
    Received got;
    if (c.how == Case::Text) {
      std::string text;
      plat::NetResult answer = plat::fetch_once(session(), "/slow", text);
      result = answer.net;
      code = answer.code;
    } else if (c.how == Case::Range) {
      result = get("/slow", 0, 33554432, got, code);
    } else {
      plat::NetResult answer = plat::http_get(session(), "/slow", 0, 0, got.sink(), plat::text_deadline_ms());
      result = answer.net;
      code = answer.code;
    }
    EXPECT_EQ(result, plat::Net::Error);
    EXPECT_EQ(code, plat::NET_TIMEOUT);
    std::printf("%s: ended after %llu ms\n", c.name, static_cast<unsigned long long>(plat::tick_ms() - start));
  }
  // A body that flows fast enough is left alone however long it takes.
  server->on("/steady", testsrv::trickle(std::string(300000, 's'), 30000, 200));
  Received got;
  int32_t code = -1;
  EXPECT_EQ(get("/steady", 0, 0, got, code), plat::Net::Ok);
  EXPECT_EQ(got.body.size(), 300000u);
}

}  // namespace
