#include "app/app_main.h"

#include <cstdio>

#include "app/instance_name.h"
#include "app/startup.h"
#include "app/window_controller.h"
#include "app/worker.h"
#include "core/log.h"
#include "core/options.h"
#include "core/shared_state.h"
#include "plat/process.h"
#include "plat/window_requests.h"
#include "ui/layout.h"
#include "ui/skin.h"
#include "ui/ui_platform.h"
#include "ui/window.h"

namespace {

constexpr const char* GAME_RUNNING_HEADLESS = "Fernhollow is running: close it and run the updater again.";
constexpr intptr_t CANCEL_ANSWER = 2;

// A machine without a display still runs one update, reported through the feed: the
// worker's messages are served, nobody can be asked, and the exit code tells the result.
int run_without_window() {
  bool succeeded = false;
  plat::WindowEvents events;
  events.app_message = [&succeeded](uint32_t msg, uintptr_t wparam, intptr_t) -> intptr_t {
    switch (msg) {
      case plat::MSG_RUN_DONE:
        succeeded = wparam != 0;
        plat::destroy_window(plat::main_window.load());
        return 0;
      case plat::MSG_GAME_RUNNING:
        log_line(GAME_RUNNING_HEADLESS, Bad);
        return CANCEL_ANSWER;
      case plat::MSG_CLOSE:
        // A newer updater took over: it carries on with the run.
        succeeded = true;
        plat::destroy_window(plat::main_window.load());
        return 0;
      default:
        repaint_pending.exchange(false);
        return 0;
    }
  };
  plat::WindowHandle window = plat::create_message_window(events);
  if (window == nullptr) {
    close_session_log();
    return 1;
  }
  plat::set_main_window(window);
  start_update();
  plat::run_window_loop(window);
  stop_worker(1500);
  return succeeded ? 0 : 1;
}

int run_with_window() {
  init_imaging();
  const double start = plat::start_scale();
  load_skin(start);
  WindowSize size = window_size();
  plat::WindowHandle window = plat::create_window(size.width, size.height, window_events());
  if (window == nullptr) {
    close_session_log();
    return 1;
  }
  plat::set_main_window(window);
  // Without a per-monitor DPI query the window learns its real scale only once it exists.
  const double own = plat::window_scale(window);
  if (own != 0 && own != start) {
    size = rescale(own);
    plat::resize_window(window, size.width, size.height);
  }
  present(window);
  plat::show_window(window);
  start_update();
  plat::run_window_loop(window);
  stop_worker(1500);
  return window_exit_code();
}

}  // namespace

int app_main() {
  std::vector<std::string> args = collect_arguments();
  parse_arguments(args, plat::executable_path());
  load_update_hosts();

  std::string problem;
  const bool display = plat::open_display(problem);
  if (!display && !options.console) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return 1;
  }
  // A restarted updater passes --updated: the one it replaces still holds the name.
  const std::string instance = instance_mutex_name(game_dir);
  if (plat::instance_taken(instance) && !options.updated) {
    if (display) plat::raise_other_instance(instance);
    return 0;
  }

  open_session_log();
  plat::exit_process(display ? run_with_window() : run_without_window());
}
