#pragma once
// The install tests' fixture: a game folder and a fault server with a session to it.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plat/http.h"
#include "support/game_folder.h"
#include "support/test_servers.h"

// A game folder, a fault server with a session open to it, and the waits of the
// checksum retries recorded (the folder context's pauses) instead of slept.
class ServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Requests of that method for that path, as the server saw them.
  int requests(const std::string& method, const std::string& path);

  static std::vector<uint32_t> waits;

  GameFolder folder;
  std::unique_ptr<testsrv::FaultServer> server;
  plat::SessionPtr session;
};
