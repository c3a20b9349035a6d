// fetch_once: one GET of a small text.
#include "support/net_fixture.h"

namespace {

using testsrv::reply;

// Gives each test its own server; the base SetUp runs first, as it installs the test trust before
// the session connects.
struct FetchTest : NetTest {
  void SetUp() override {
    NetTest::SetUp();
    server = testsrv::start_fault_server();
    ASSERT_NE(server, nullptr);
    connect_to(server->host);
  }
  plat::Net fetch(const std::string& url, std::string& text, int32_t& code) {
    plat::NetResult result = plat::fetch_once(session(), url, text);
    code = result.code;
    return result.net;
  }
  std::unique_ptr<testsrv::FaultServer> server;
};

// The server knows only the encoded path: the space becomes %20 and the plus %2B, while slashes
// stay. The text must replace "old", not follow it.
TEST_F(FetchTest, FetchOnceEncodesThePathAndKeepsTheText) {
  server->on("/dat/maps/b%20c%2B1.pck.md5", reply(200, "0123abcd  b c+1.pck\n"));
  std::string text = "old";
  int32_t code = -1;
  EXPECT_EQ(fetch("/dat/maps/b c+1.pck.md5", text, code), plat::Net::Ok);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(text, "0123abcd  b c+1.pck\n");
}

TEST_F(FetchTest, FetchOnceRefusesTextsOf8MiB) {
  server->on("/big", reply(200, std::string(plat::TEXT_LIMIT + 100000, 'm')));
  server->on("/limit", reply(200, std::string(plat::TEXT_LIMIT - 1, 'm')));
  std::string text;
  int32_t code = -1;
  EXPECT_EQ(fetch("/big", text, code), plat::Net::TooLarge);
  EXPECT_EQ(code, 0);
  // A refused answer leaves what was collected in text, so callers must go by the result, not by
  // the text.
  EXPECT_GE(text.size(), plat::TEXT_LIMIT);
  EXPECT_EQ(plat::fetch_error_text({plat::Net::TooLarge, 0}), "answer too large");
  EXPECT_EQ(fetch("/limit", text, code), plat::Net::Ok);
  EXPECT_EQ(text.size(), plat::TEXT_LIMIT - 1);
}

}  // namespace
