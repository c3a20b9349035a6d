#include "engine/replace_file.h"

#include <atomic>
#include <mutex>

#include "core/log.h"
#include "core/shared_state.h"
#include "core/strings.h"
#include "engine/run_viewer.h"
#include "plat/files.h"
#include "plat/game_running.h"
#include "plat/time.h"

namespace engine {

namespace {

// Whoever holds it is the one worker that may ask the user to close the game.
// Taken before state_mutex (inside set_status), never after it.
std::mutex prompt_mutex;

constexpr uint32_t IN_USE_WAIT_MS = 500;
constexpr int IN_USE_ATTEMPTS = 6;

// Set when the user answered Cancel to the game-running question; cleared as each run starts.
std::atomic<bool> game_left_running{false};

bool fail_in_use_by_game() {
  core::log_line(FILE_IN_USE_BY_GAME, core::FeedColor::Bad);
  return false;
}

// One question at a time; a worker that waited re-checks, since the user may already
// have closed the game for the worker that asked first, or answered Cancel, which holds
// for the rest of the run: a game holding hundreds of files must not ask hundreds of
// times. False when the user refused.
bool settle_with_game(const std::string& game_exe_path) {
  std::lock_guard<std::mutex> lock(prompt_mutex);
  if (!plat::game_running(game_exe_path)) return true;
  if (game_left_running.load()) return fail_in_use_by_game();
  core::set_status("Fernhollow is running - close it to finish updating");
  if (viewer_ask_game_running() == GameAnswer::Retry) return true;
  game_left_running = true;
  return fail_in_use_by_game();
}

using MoveFunction = plat::Move (*)(const std::string& source, const std::string& target, uint32_t& error);

plat::Move move_and_sync(const std::string& source, const std::string& target, uint32_t& error) {
  plat::Move moved = plat::move_flushed(source, target, error);
  if (moved == plat::Move::Ok && !plat::sync_parent_folder(target, error)) return plat::Move::Failed;
  return moved;
}

bool replace_with(const std::string& tmp_path, const std::string& target_path, const std::string& game_exe_path,
                  MoveFunction move) {
  int counter = 0;
  for (;;) {
    uint32_t error = 0;
    plat::Move moved = move(tmp_path, target_path, error);
    if (moved == plat::Move::Ok) return true;
    // Neither waiting nor closing the game moves a folder out of the way.
    if (plat::is_folder(target_path)) {
      core::log_line(FOLDER_IN_THE_WAY, core::FeedColor::Bad);
      return false;
    }
    if (moved == plat::Move::Failed || core::cancel_requested.load()) {
      core::log_line(core::string_printf("  could not replace file (error %ld)", static_cast<long>(error)), core::FeedColor::Bad);
      return false;
    }
    if (counter < IN_USE_ATTEMPTS && !plat::game_running(game_exe_path)) {
      plat::sleep_ms(IN_USE_WAIT_MS);
      ++counter;
      continue;
    }
    if (!plat::game_running(game_exe_path)) {
      // The game ended between the two looks (closed for another worker's question, say):
      // its files are being let go, so the attempts that are left are still waited out.
      if (counter < IN_USE_ATTEMPTS) {
        plat::sleep_ms(IN_USE_WAIT_MS);
        ++counter;
        continue;
      }
      core::log_line(core::string_printf("  file is in use (error %ld)", static_cast<long>(error)), core::FeedColor::Bad);
      return false;
    }
    if (!settle_with_game(game_exe_path)) return false;
    counter = 1;
  }
}

}  // namespace

void start_replacing() { game_left_running = false; }

bool replace_file(const std::string& tmp_path, const std::string& target_path, const std::string& game_exe_path) {
  return replace_with(tmp_path, target_path, game_exe_path, plat::move_replace);
}

bool replace_flushed_file(const std::string& tmp_path, const std::string& target_path,
                          const std::string& game_exe_path) {
  return replace_with(tmp_path, target_path, game_exe_path, move_and_sync);
}

}  // namespace engine
