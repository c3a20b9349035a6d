/*
 * Gives each test a fresh fault server and an open session, with checksum retry waits recorded
 * instead of slept; TearDown drops the session and replaces the pauses that SetUp changed.
 */
#include "support/server_fixture.h"

#include "engine/pause_testing.h"

// Static, so the captureless lambda in SetUp can reach it.
std::vector<uint32_t> ServerTest::waits;

void ServerTest::SetUpTestSuite() { testsrv::use_test_trust(); }

void ServerTest::SetUp() {
  waits.clear();
  engine::change_run_pauses_for_testing([](engine::RunPauses& p) { p.md5_retry = [](uint32_t ms) { waits.push_back(ms); }; });
  server = testsrv::start_fault_server();
  ASSERT_TRUE(server) << "the fault server did not start";
  session = plat::connect_session(server->host, folder.context.stop);
  ASSERT_TRUE(session);
}

void ServerTest::TearDown() {
  session.reset();
  engine::set_run_pauses_for_testing({});
}

int ServerTest::requests(const std::string& method, const std::string& path) {
  int n = 0;
  for (const testsrv::RecordedRequest& r : server->requests()) n += r.method == method && r.path == path;
  return n;
}
