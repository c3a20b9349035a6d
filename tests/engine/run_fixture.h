#pragma once
// One whole update run against real test servers: a temporary game folder, a server
// tree (nginx) or scripted answers (the fault server), the window stood in for by the
// responder, and the run driven through start_update as the window would.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core/options.h"
#include "core/shared_state.h"
#include "support/install_checks.h"
#include "support/temp_dir.h"
#include "support/test_servers.h"
#include "support/responder.h"

inline constexpr uint64_t MIB = 1048576;

enum class ServerKind { Nginx, NginxIgnoringRanges, Fault };

class RunFixture;

struct Scenario {
  const char* name;
  ServerKind server;
  void (*body)(RunFixture& f);
};

// Test listings show the scenario's name rather than its bytes.
inline void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

bool ends_with(const std::string& text, const std::string& tail);

class RunFixture : public ::testing::TestWithParam<Scenario> {
 public:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  // ---- the server side ----
  // Serves bytes at the server path (not encoded).
  void serve(const std::string& url, const std::string& bytes);
  // A data file with its ".md5" text; the local copy is then expected to become it.
  void serve_data(const std::string& path, const std::string& bytes);
  // A data file whose ".md5" text names another digest: never a valid download.
  void serve_data_with_md5(const std::string& path, const std::string& bytes, const std::string& md5);
  void serve_list(const std::vector<std::string>& lines);
  void serve_exe(const std::string& bytes);
  void serve_updater(const std::string& bytes);
  // Requests of that method for the server path (fault server only).
  int requests(const std::string& method, const std::string& url);
  std::vector<testsrv::RecordedRequest> gets(const std::string& url);

  // ---- the game folder ----
  std::string local_path(const std::string& rel) const;
  void local_file(const std::string& rel, const std::string& bytes);
  void local_data(const std::string& path, const std::string& bytes) { local_file("dat/" + path, bytes); }
  void local_exe(const std::string& bytes);
  // The game executable present and current on the server.
  void current_exe();
  // A verified leftover of a replacement that failed may stay.
  void allow_tmp(const std::string& rel) { allowed_tmp.insert(rel); }
  // A download stopped by a cancel or a kill may leave the start of its new content.
  void allow_partial_tmp(const std::string& rel) { partial_tmp.insert(rel); }
  void allow_extra(const std::string& rel) { extra_files.insert(rel); }
  void expect_new(const std::string& rel);
  void expect_old(const std::string& rel);

  // ---- the fake game ----
  // Puts the fake game in place as the game executable (current on the server) and
  // starts it holding the given game-folder files open.
  void start_fake_game(const std::vector<std::string>& held);
  void stop_fake_game();

  // ---- the run ----
  void run();
  void wait_for_worker();
  std::vector<core::FeedLine> feed() const;
  core::SharedState state() const;
  // The wParam of the run's MSG_RUN_DONE, or -1 when none came.
  int run_done();
  int count_lines(const std::string& text) const;
  int count_prefix(const std::string& prefix) const;
  std::vector<core::FeedLine> lines_with_prefix(const std::string& prefix) const;
  // The lines appear in this order (others may come between them).
  void expect_in_order(const std::vector<core::FeedLine>& lines) const;
  void check_invariants();

  TempDir game;
  // The run context of an updater in game, with the two test hosts.
  core::RunContext context;
  TempDir server_root;
  TempDir scratch;
  std::unique_ptr<testsrv::NginxServer> nginx;
  std::unique_ptr<testsrv::FaultServer> fault;
  // The run's viewer, standing in for the window, and the record's notices passed to it.
  std::unique_ptr<Responder> responder;
  std::unique_ptr<core::RepaintNotices> notices;
  std::string host;
  std::map<std::string, std::string> old_files;
  std::map<std::string, std::string> new_files;
  std::set<std::string> allowed_tmp;
  std::set<std::string> partial_tmp;
  std::set<std::string> extra_files;
  bool game_started = false;
};

// The waits download_file asked for since the scenario began.
std::vector<uint32_t> retry_waits();
