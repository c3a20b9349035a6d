#include "app/launch_game.h"

#include "core/log.h"
#include "core/names.h"
#include "core/options.h"
#include "core/shared_state.h"
#include "plat/files.h"
#include "plat/process.h"

namespace app {

void launch_game(const core::RunContext& context, core::RunViewer& viewer) {
  if (!plat::file_exists(context.game_exe_path)) return;
  if (plat::start_process(context.game_exe_path, {}, context.game_dir)) {
    viewer.close();
    return;
  }
  core::log_line(std::string("Could not start ") + core::GAME_EXE_NAME, core::FeedColor::Bad);
}

}  // namespace app
