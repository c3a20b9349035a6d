#pragma once
// The session log of a game folder opened as a run opens it, for the tests of the log and
// of what start-up writes into it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "core/options.h"
#include "engine/session_log.h"
#include "support/temp_dir.h"

// The run context the arguments give an updater at "x".
inline core::RunContext context_for(const std::vector<std::string>& args) {
  core::RunContext context;
  core::apply_arguments(context, args, "x");
  return context;
}

struct LogTest : ::testing::Test {
  void SetUp() override {
    core::shared_state.feed.clear();
    context = context_for({"--gamedir", dir.path});
    engine::open_session_log(context);
    ASSERT_TRUE(core::session_log_open());
  }
  void TearDown() override {
    core::close_session_log();
    core::echo_to_console(false);
  }
  std::string log_text() {
    core::close_session_log();
    return read_file(dir.file(core::SESSION_LOG_NAME));
  }
  TempDir dir;
  core::RunContext context;
};
