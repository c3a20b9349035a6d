/*
 * Gives each test its own fault server and session, with current_host pointed at that server
 * before the session opens and put back in TearDown. Retry waits are recorded instead of slept.
 */
#include "install/server_fixture.h"

#include "core/options.h"
#include "plat/http_testing.h"

// Static, so that the lambda in SetUp can reach it without capturing the fixture.
std::vector<uint32_t> ServerTest::waits;

void ServerTest::SetUpTestSuite() { testsrv::use_test_trust(); }

void ServerTest::SetUp() {
  waits.clear();
  plat::set_md5_retry_sleep_for_testing([](uint32_t ms) { waits.push_back(ms); });
  server = testsrv::start_fault_server();
  ASSERT_TRUE(server) << "the fault server did not start";
  saved_host = current_host;
  current_host = server->host;
  session = std::make_unique<plat::ScopedSession>();
  ASSERT_TRUE(session->ok());
}

void ServerTest::TearDown() {
  session.reset();
  current_host = saved_host;
  plat::set_md5_retry_sleep_for_testing(nullptr);
}

int ServerTest::requests(const std::string& method, const std::string& path) {
  int n = 0;
  for (const testsrv::RecordedRequest& r : server->requests()) n += r.method == method && r.path == path;
  return n;
}
