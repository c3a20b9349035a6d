// One update run without a window: the updater's own arguments ("--gamedir", "--check-only",
// "--console", ...), hosts from FNH_UPDATE_HOSTS. Prints the final status; exits 0 when
// the run ended with the game up to date.
#include <cstdio>

#include "app/startup.h"
#include "core/log.h"
#include "core/options.h"
#include "core/shared_state.h"
#include "engine/update_run.h"
#include "plat/process.h"

int main() {
  core::RunContext context = app::parse_arguments(app::collect_arguments(), plat::executable_path());
  app::load_update_hosts(context);
  core::echo_to_console(context.options.console);
  engine::run_update(context);
  std::lock_guard<std::mutex> lock(core::state_mutex);
  std::printf("%s\n", core::shared_state.status.c_str());
  bool up_to_date = core::shared_state.status == "Game is up to date!" || core::shared_state.status == "Update complete!" ||
                    core::shared_state.status == "Data files are up to date!";
  return up_to_date ? 0 : 1;
}
