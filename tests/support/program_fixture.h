#pragma once
// The whole updater as a process, for the suites that run it as players and scripts do
// (program runs, kills, signed tampering): the test trust, a fault server the updater is
// pointed at through FNH_UPDATE_HOSTS, no display natively, and the updater started on a
// game folder with --console --exit-when-done.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "support/child_process.h"
#include "support/test_servers.h"

struct ProgramFixture : ::testing::Test {
  void SetUp() override;
  void TearDown() override;

  // A runnable copy of the updater at from, at to; true when it is in place.
  static bool copy_updater(const std::string& from, const std::string& to);
  // The updater at exe run on game_dir to its end; its output into output_path when given.
  static ChildPtr start_updater(const std::string& exe, const std::string& game_dir,
                                const std::string& output_path = std::string());

  std::unique_ptr<testsrv::FaultServer> server;
};

// Asks done every step_ms until it holds; false after timeout_ms.
bool poll(const std::function<bool()>& done, uint32_t timeout_ms, uint32_t step_ms = 20);
