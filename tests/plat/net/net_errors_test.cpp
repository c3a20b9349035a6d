// Failures of the connection, reported with the Windows HTTP client's numbers.
#include <cstdio>

#include "support/net_fixture.h"

namespace {

using testsrv::FaultReply;

struct NetErrorTest : NetTest {
  void SetUp() override {
    NetTest::SetUp();
    server = testsrv::start_fault_server();
    ASSERT_NE(server, nullptr);
  }
  std::unique_ptr<testsrv::FaultServer> server;
};

TEST_F(NetErrorTest, BrokenAnswers) {
  std::string body(300000, 'z');
  // What Wine's client makes of the same answers, where it differs from Windows.
  enum class UnderWine { Same, ErrorOtherCode, EndsAsComplete };
  struct Case {
    const char* name;
    FaultReply answer;
    int32_t code;
    UnderWine wine;
  };
  const Case cases[] = {
      // Wine passes on its TLS layer's SEC_E_INCOMPLETE_MESSAGE instead of 12031, or, when
      // the reset wins the race with its last read, ends the answer short as if complete.
      {"reset mid-body", testsrv::reset_after(body, 100000), plat::NET_CONNECTION_RESET, UnderWine::ErrorOtherCode},
      {"clean close mid-body", testsrv::close_after(body, 100000), plat::NET_CONNECTION_ABORTED,
       UnderWine::EndsAsComplete},
      {"empty reply", testsrv::empty_reply(), plat::NET_INVALID_RESPONSE, UnderWine::Same},
      {"garbage status line", testsrv::raw_reply("SPLAT 200 whatever\r\n\r\n"), plat::NET_INVALID_RESPONSE,
       UnderWine::EndsAsComplete},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server->on("/f", c.answer);
    connect_to(server->host);
    Received got;
    int32_t code = 0;
    plat::Net result = get("/f", 0, 0, got, code);
    if (testsrv::running_under_wine() && c.wine != UnderWine::Same) {
      if (c.wine == UnderWine::ErrorOtherCode) {
        std::printf("under Wine, %s: the error number (%d) is not checked\n", c.name, code);
        if (result == plat::Net::Ok)
          EXPECT_LT(got.body.size(), body.size());
        else
          EXPECT_EQ(result, plat::Net::Error);
      } else {
        std::printf("skipped under Wine: %s (its client ends the answer as if it were complete)\n", c.name);
      }
      continue;
    }
    EXPECT_EQ(result, plat::Net::Error);
    EXPECT_EQ(code, c.code);
  }
}

// Bytes that arrived before a break reach the sink, so that a download resumes
// after them, however small they are against a read block.
TEST_F(NetErrorTest, BytesBeforeABreakReachTheSink) {
  std::string body = numbered_bytes(300000);
  server->on("/f", testsrv::close_after(body, 100000));
  connect_to(server->host);
  Received got;
  int32_t code = 0;
  plat::Net result = get("/f", 0, 0, got, code);
  if (testsrv::running_under_wine())
    std::printf("under Wine a clean close mid-body may end as if complete: the result is not checked\n");
  else
    EXPECT_EQ(result, plat::Net::Error);
  EXPECT_EQ(got.body.size(), 100000u);
  EXPECT_TRUE(got.body == body.substr(0, got.body.size()));
}

TEST_F(NetErrorTest, NoServerAndNoName) {
  connect_to(testsrv::host_with_port(testsrv::unused_port()));
  Received got;
  int32_t code = 0;
  EXPECT_EQ(get("/f", 0, 0, got, code), plat::Net::Error);
  EXPECT_EQ(code, plat::NET_CANNOT_CONNECT);

  connect_to("no-such-host.invalid");
  EXPECT_EQ(get("/f", 0, 0, got, code), plat::Net::Error);
  EXPECT_EQ(code, plat::NET_NAME_NOT_RESOLVED);
}

// The receive time-out is an idle time: a slow body that keeps moving is fine.
TEST_F(NetErrorTest, StallsTimeOut) {
  plat::set_net_timeout_for_testing(1000);
  server->on("/before", testsrv::stall_before_headers(0));
  server->on("/during", testsrv::stall_after(std::string(400000, 's'), 300000));
  server->on("/short", testsrv::stall_after(std::string(400000, 's'), 300000, 400));
  connect_to(server->host);
  for (const char* path : {"/before", "/during"}) {
    SCOPED_TRACE(path);
    Received got;
    int32_t code = 0;
    EXPECT_EQ(get(path, 0, 0, got, code), plat::Net::Error);
    if (testsrv::running_under_wine())
      EXPECT_EQ(code, testsrv::WINE_TIMEOUT);  // Wine reports the socket's time-out
    else
      EXPECT_EQ(code, plat::NET_TIMEOUT);
  }
  Received got;
  int32_t code = 0;
  EXPECT_EQ(get("/short", 0, 0, got, code), plat::Net::Ok);
  EXPECT_EQ(got.body.size(), 400000u);
  // Pauses shorter than the time-out that add up to more than it.
  server->on("/trickle", testsrv::trickle(std::string(400000, 't'), 100000, 450));
  Received slow;
  EXPECT_EQ(get("/trickle", 0, 0, slow, code), plat::Net::Ok);
  EXPECT_EQ(slow.body.size(), 400000u);
}

// Connecting has its own time-out: the wait for the answer starts once the
// connection is up, however long connecting took.
TEST_F(NetErrorTest, TheReceiveTimeOutStartsOnceConnected) {
  plat::set_net_timeout_for_testing(1500);
  auto slow = testsrv::start_fault_server({.cert = testsrv::Cert::Good, .handshake_delay_ms = 800});
  ASSERT_NE(slow, nullptr);
  slow->on("/late", testsrv::stall_before_headers(800, testsrv::reply(200, "late")));
  connect_to(slow->host);
  Received got;
  int32_t code = 0;
  EXPECT_EQ(get("/late", 0, 0, got, code), plat::Net::Ok);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(got.body, "late");
}

TEST_F(NetErrorTest, OldTlsIsAHandshakeFailure) {
  auto old = testsrv::start_fault_server({.cert = testsrv::Cert::Good, .tls10_only = true});
  ASSERT_NE(old, nullptr);
  old->on("/f", testsrv::reply(200, "f"));
  connect_to(old->host);
  Received got;
  int32_t code = 0;
  EXPECT_EQ(get("/f", 0, 0, got, code), plat::Net::Error);
  EXPECT_EQ(old->count("/f"), 0);
  if (testsrv::running_under_wine()) {
    EXPECT_EQ(code, testsrv::WINE_SECURE_CHANNEL_ERROR);  // and no reasons
    return;
  }
  EXPECT_EQ(code, plat::NET_SECURE_FAILURE);
  EXPECT_EQ(last.secure_flags, plat::ChannelError);
}

}  // namespace
