#include "app/launch_game.h"

#include "app/log.h"
#include "app/options.h"
#include "app/shared_state.h"
#include "plat/files.h"
#include "plat/game.h"
#include "plat/names.h"
#include "plat/process.h"

void launch_game() {
  if (!plat::file_exists(game_exe_path)) return;
  if (plat::start_process(game_exe_path, {}, game_dir)) {
    plat::post_close();
    return;
  }
  log_line(std::string("Could not start ") + GAME_EXE_NAME, Bad);
}
