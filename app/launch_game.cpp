/*
 * Starts the game and asks the window to close only after the start succeeded, so that a failed
 * start leaves the window open with its log line.
 */
#include "app/launch_game.h"

#include "core/log.h"
#include "core/names.h"
#include "core/options.h"
#include "core/shared_state.h"
#include "engine/window_viewer.h"
#include "plat/files.h"
#include "plat/process.h"

void launch_game(const RunContext& context) {
  if (!plat::file_exists(context.game_exe_path)) return;
  if (plat::start_process(context.game_exe_path, {}, context.game_dir)) {
    post_window_close();
    return;
  }
  log_line(std::string("Could not start ") + GAME_EXE_NAME, Bad);
}
