#include "engine/replace_file.h"

#include <atomic>
#include <mutex>

#include "core/shared_state.h"
#include "core/strings.h"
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

ReplaceFailure failure(ReplaceFailure::Why why, const plat::Error& error, const std::string& path) {
  ReplaceFailure out;
  out.why = why;
  out.error = error;
  out.path = path;
  return out;
}

// One question at a time; a worker that waited re-checks, since the user may already
// have closed the game for the worker that asked first, or answered Cancel, which holds
// for the rest of the run: a game holding hundreds of files must not ask hundreds of
// times. False when the user refused.
bool settle_with_game(const core::RunContext& context) {
  std::lock_guard<std::mutex> lock(prompt_mutex);
  if (!plat::game_running(context.game_exe_path)) return true;
  if (game_left_running.load()) return false;
  core::set_status("Fernhollow is running - close it to finish updating");
  // Without a viewer nobody can be asked: the answer is Cancel.
  core::GameAnswer answer =
      context.viewer ? context.viewer->ask_game_running(context.stop) : core::GameAnswer::Cancel;
  if (answer == core::GameAnswer::Retry) return true;
  game_left_running = true;
  return false;
}

using MoveFunction = plat::Result<void> (*)(const std::string& source, const std::string& target);

plat::Result<void> move_and_sync(const std::string& source, const std::string& target) {
  plat::Result<void> moved = plat::move_flushed(source, target);
  if (!moved) return moved;
  return plat::sync_parent_folder(target);
}

Replaced replace_with(const std::string& tmp_path, const std::string& target_path, const core::RunContext& context,
                      MoveFunction move) {
  using Why = ReplaceFailure::Why;
  const std::string& game_exe_path = context.game_exe_path;
  int counter = 0;
  for (;;) {
    plat::Result<void> moved = move(tmp_path, target_path);
    if (moved) return {};
    const plat::Error& error = moved.error();
    // Neither waiting nor closing the game moves a folder out of the way.
    if (plat::is_folder(target_path)) return failure(Why::FolderInTheWay, error, target_path);
    if (error.kind != plat::ErrorKind::InUse || context.stop.stop_requested())
      return failure(Why::Failed, error, target_path);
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
      return failure(Why::InUse, error, target_path);
    }
    if (!settle_with_game(context)) return failure(Why::GameRunning, error, target_path);
    counter = 1;
  }
}

}  // namespace

std::string replace_failure_line(const ReplaceFailure& failure) {
  const long code = static_cast<long>(failure.error.code);
  switch (failure.why) {
    case ReplaceFailure::Why::GameRunning:
      return FILE_IN_USE_BY_GAME;
    case ReplaceFailure::Why::FolderInTheWay:
      return FOLDER_IN_THE_WAY;
    case ReplaceFailure::Why::InUse:
      return core::string_printf("  file is in use (error %ld): %s", code, failure.path.c_str());
    case ReplaceFailure::Why::Failed:
      break;
  }
  // Three downloads may fail at once: the line names its file.
  return core::string_printf("  could not replace file (error %ld): %s", code, failure.path.c_str());
}

void start_replacing() { game_left_running = false; }

Replaced replace_file(const std::string& tmp_path, const std::string& target_path, const core::RunContext& context) {
  return replace_with(tmp_path, target_path, context, plat::move_replace);
}

Replaced replace_flushed_file(const std::string& tmp_path, const std::string& target_path,
                              const core::RunContext& context) {
  return replace_with(tmp_path, target_path, context, move_and_sync);
}

}  // namespace engine
