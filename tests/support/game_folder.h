#pragma once
// A fresh game folder and the run context of an updater in it.
#include <atomic>
#include <string>
#include <vector>

#include "core/options.h"
#include "core/shared_state.h"
#include "engine/md5_cache.h"
#include "support/temp_dir.h"

// A fresh game folder and the run context of an updater in it (game_dir, data_dir with its
// "dat" folder, game_exe_path, updater_path, default options, a stop request of its own), an
// empty MD5 cache and an empty feed.
struct GameFolder {
  GameFolder();
  ~GameFolder();
  GameFolder(const GameFolder&) = delete;
  GameFolder& operator=(const GameFolder&) = delete;

  std::string data_file(const std::string& rel) const { return core::join_path(context.data_dir, rel); }

  TempDir dir;
  // The stop request its context's token sees; a test sets it to stop the folder's run.
  std::atomic<bool> stop{false};
  core::RunContext context;
  // The cache a run in the folder would own.
  engine::Md5Cache cache;
};

std::vector<core::FeedLine> feed();
void clear_feed();
std::string status_text();
std::string detail_text();
int32_t progress_value();

// Waits (polling every 20 ms) until the file exists; false after timeout_ms.
bool wait_for_file(const std::string& path, int timeout_ms);

// The text of a record that a child program writes aside and renames into place, once it
// reads whole; "" after timeout_ms. Under Wine, a file just renamed by another process can
// be seen to exist a moment before it opens, so existing alone is not enough to read it.
std::string wait_for_record(const std::string& path, int timeout_ms);

// The fake game copied into folder under GAME_EXE_NAME; start() starts it there. It is
// stopped and waited for when the object goes away.
struct FakeGame {
  explicit FakeGame(const std::string& folder);
  ~FakeGame();
  FakeGame(const FakeGame&) = delete;
  FakeGame& operator=(const FakeGame&) = delete;
  // Starts it and waits until it runs; true when it does.
  bool start();
  // Waits until a copy started some other way runs.
  bool wait_started();
  // Asks it to end and waits until it has; true when it did.
  bool stop();

  std::string folder;
  std::string exe;
  bool installed = false;
  bool started = false;
  bool stopped = false;
};
