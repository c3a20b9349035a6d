// fetch_once and fetch_md5_text on the calling thread's current_session.
#include "net_fixture.h"

namespace {

using testsrv::reply;

// Filled by record_wait in place of real sleeping, so the tests can compare the exact waits
// without sitting through them.
std::vector<uint32_t> waits;
void record_wait(uint32_t ms) { waits.push_back(ms); }

// Runs each test against a new fault server, connected after the base fixture is set up and the
// wait hook is in place.
struct FetchTest : NetTest {
  void SetUp() override {
    NetTest::SetUp();
    waits.clear();
    plat::set_md5_retry_sleep_for_testing(record_wait);
    server = testsrv::start_fault_server();
    ASSERT_NE(server, nullptr);
    connect_to(server->host);
  }
  void TearDown() override {
    // The hook is taken out again so that it does not stay set for later tests.
    plat::set_md5_retry_sleep_for_testing(nullptr);
    NetTest::TearDown();
  }
  std::unique_ptr<testsrv::FaultServer> server;
};

TEST_F(FetchTest, FetchOnceEncodesThePathAndKeepsTheText) {
  // The server knows only the encoded path: the blank becomes %20 and the plus %2B, while the
  // slashes stay. The caller passes the plain path.
  server->on("/dat/maps/b%20c%2B1.pck.md5", reply(200, "0123abcd  b c+1.pck\n"));
  std::string text = "old";
  int32_t code = -1;
  EXPECT_EQ(plat::fetch_once("/dat/maps/b c+1.pck.md5", text, &code), plat::Net::Ok);
  EXPECT_EQ(code, 0);
  // The earlier content "old" is replaced, not added to.
  EXPECT_EQ(text, "0123abcd  b c+1.pck\n");
}

TEST_F(FetchTest, FetchOnceRefusesTextsOf8MiB) {
  // The limit itself is already too large: TEXT_LIMIT - 1 bytes is the longest text accepted.
  server->on("/big", reply(200, std::string(plat::TEXT_LIMIT + 100000, 'm')));
  server->on("/limit", reply(200, std::string(plat::TEXT_LIMIT - 1, 'm')));
  std::string text;
  int32_t code = -1;
  EXPECT_EQ(plat::fetch_once("/big", text, &code), plat::Net::TooLarge);
  EXPECT_EQ(code, 0);
  // A refused text is not cleared, so the caller must go by the result and not by whether text is
  // empty.
  EXPECT_GE(text.size(), plat::TEXT_LIMIT);
  EXPECT_EQ(plat::fetch_error_text(plat::Net::TooLarge, 0), "answer too large");
  EXPECT_EQ(plat::fetch_once("/limit", text, &code), plat::Net::Ok);
  EXPECT_EQ(text.size(), plat::TEXT_LIMIT - 1);
}

TEST_F(FetchTest, Md5TextRetriesFailuresButNotNotFound) {
  // One row gives the server's answers in order and what fetch_md5_text must make of them; waits
  // holds one entry for each repeated request.
  struct Case {
    const char* name;
    std::vector<testsrv::FaultReply> answers;
    plat::Net result;
    int32_t code;
    int requests;
    std::vector<uint32_t> waits;
  };
  // With 500 every time, the first request is followed by three more after 2000, 4000 and 8000, so
  // four requests give three waits. A 404 is final and ends after one.
  const Case cases[] = {
      {"500 every time", {reply(500)}, plat::Net::HttpStatus, 500, 4, {2000, 4000, 8000}},
      {"404", {reply(404)}, plat::Net::NotFound, 0, 1, {}},
      {"503 three times, then 200", {reply(503), reply(503), reply(503), reply(200, "abc")}, plat::Net::Ok, 0, 4,
       {2000, 4000, 8000}},
      {"an empty reply, then 200", {testsrv::empty_reply(), reply(200, "abc")}, plat::Net::Ok, 0, 2, {2000}},
      // The same oversized text would come again: asked once.
      {"a text of 8 MiB", {reply(200, std::string(plat::TEXT_LIMIT, '0'))}, plat::Net::TooLarge, 0, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server->on("/m.md5", c.answers);
    // All rows share one path, so the requests of the row before must not be counted here.
    server->clear_requests();
    // A fresh connection: a failure on a reused one is retried by the client itself.
    connect_to(server->host);
    waits.clear();
    std::string text;
    // Starts at -1 to show that the call writes the code even on success, where it becomes 0.
    int32_t code = -1;
    EXPECT_EQ(plat::fetch_md5_text("/m.md5", text, &code), c.result);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(server->count("/m.md5"), c.requests);
    EXPECT_EQ(waits, c.waits);
  }
}

TEST_F(FetchTest, Md5TextWhileCancelledMakesNoRequest) {
  server->on("/m.md5", reply(200, "abc"));
  cancel_requested = true;
  std::string text;
  int32_t code = -1;
  EXPECT_EQ(plat::fetch_md5_text("/m.md5", text, &code), plat::Net::Error);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(server->count("/m.md5"), 0);
  // The code pointer is optional, here on the cancelled path too.
  EXPECT_EQ(plat::fetch_md5_text("/m.md5", text, nullptr), plat::Net::Error);
}

TEST_F(FetchTest, ScopedSessionRestoresThePreviousSession) {
  plat::Session* outer = plat::current_session;
  ASSERT_NE(outer, nullptr);
  {
    // Sessions nest: the inner one is current only within this block, and its end brings back the
    // outer one.
    plat::ScopedSession inner;
    ASSERT_TRUE(inner.ok());
    EXPECT_EQ(plat::current_session, &inner.session());
  }
  EXPECT_EQ(plat::current_session, outer);
}

}  // namespace
