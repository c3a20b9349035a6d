// The checksum text's retries: four attempts, 2, 4 and 8 s apart, and none for an
// answer that would come again.
#include "engine/md5_text.h"
#include "engine/pause_testing.h"

#include "core/shared_state.h"
#include "support/server_fixture.h"

using namespace core;
using namespace engine;

namespace {

using testsrv::reply;

using Md5TextTest = ServerTest;

TEST_F(Md5TextTest, RetriesFailuresButNotNotFound) {
  struct Case {
    const char* name;
    std::vector<testsrv::FaultReply> answers;
    plat::Net result;
    int32_t code;
    int requests;
    std::vector<uint32_t> waits;
  };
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
    server->clear_requests();
    // A fresh connection: a failure on a reused one is retried by the client itself.
    session = plat::connect_session(server->host, folder.context.stop);
    ASSERT_TRUE(session);
    waits.clear();
    std::string text;
    plat::NetResult result = fetch_md5_text(*session, "/m.md5", text, run_pauses().md5_retry);
    EXPECT_EQ(result.net, c.result);
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(server->count("/m.md5"), c.requests);
    EXPECT_EQ(waits, c.waits);
  }
}

TEST_F(Md5TextTest, WhileCancelledMakesNoRequest) {
  server->on("/m.md5", reply(200, "abc"));
  folder.stop = true;
  std::string text;
  plat::NetResult result = fetch_md5_text(*session, "/m.md5", text, run_pauses().md5_retry);
  folder.stop = false;
  EXPECT_EQ(result.net, plat::Net::Error);
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(server->count("/m.md5"), 0);
}

}  // namespace
