#include "app/app_main.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "app/console_progress.h"
#include "app/console_viewer.h"
#include "app/instance_name.h"
#include "app/run_end.h"
#include "app/startup.h"
#include "app/usage.h"
#include "app/window_controller.h"
#include "core/log.h"
#include "core/options.h"
#include "core/shared_state.h"
#include "engine/self_update.h"
#include "engine/session_log.h"
#include "engine/worker.h"
#include "plat/process.h"
#include "plat/stop_signals.h"
#include "plat/time.h"
#include "ui/layout.h"
#include "ui/skin.h"
#include "ui/ui_platform.h"
#include "ui/window.h"

namespace app {

namespace {

// Where the text can be read: the stream, or a message box when the stream leads nowhere
// (the Windows program started from a shortcut).
void say(std::string text, std::FILE* stream) {
  if (!plat::stream_attached(stream)) {
    ui::show_text_box(text);
    return;
  }
  if (text.empty() || text.back() != '\n') text += '\n';
  std::fputs(text.c_str(), stream);
  std::fflush(stream);
}

// What the command line alone settles before anything is written: the help, the version,
// or a run refused (a lost --gamedir value, a game folder that is not there, a typo in a
// script's switches). Otherwise nothing, and the run goes on.
std::optional<int> settled_by_command_line(const core::RunContext& context) {
  const core::Options& options = context.options;
  if (options.help) {
    say(app::help_text(), stdout);
    return app::EXIT_DONE;
  }
  if (options.version) {
    say(app::version_line(), stdout);
    return app::EXIT_DONE;
  }
  std::vector<std::string> problems;
  if (!options.refusal.empty()) problems.push_back(options.refusal);
  // A script's typo is caught before it runs; a player's shortcut only hears of it.
  if (options.console)
    for (const std::string& argument : options.unknown) problems.push_back(app::unknown_argument_text(argument));
  if (problems.empty()) {
    const std::string missing = app::missing_game_folder_text(context.game_dir);
    if (!missing.empty()) problems.push_back(missing);
  }
  if (problems.empty()) return std::nullopt;
  std::string text;
  for (const std::string& problem : problems) text += problem + ": nothing was done\n";
  say(text, stderr);
  return app::EXIT_REFUSED;
}

// The program tests hold a finished run open for FNH_TEST_END_HOLD_MS, or until a request
// to stop comes, so that one can arrive after the run's end.
void hold_after_the_end() {
  const std::string hold = plat::environment_value("FNH_TEST_END_HOLD_MS");
  if (hold.empty()) return;
  const uint64_t until = plat::tick_ms() + std::strtoul(hold.c_str(), nullptr, 10);
  // Tells the test the hold has begun: the run is over from here on.
  std::fputs("held after the run's end\n", stderr);
  std::fflush(stderr);
  while (plat::tick_ms() < until && stop_request_seen() == plat::StopSignal::None && !stop_request_after_end_seen())
    plat::sleep_ms(20);
}

// A machine without a display still runs one update, reported through the feed; the exit
// code tells the result.
int run_without_window(const core::RunContext& context) {
  start_console_reports(context);
  engine::start_update(context, console_viewer());
  // A request that came before the run started, which clears the flag.
  if (stop_request_seen() != plat::StopSignal::None) engine::request_stop();
  const bool succeeded = wait_for_console_run();
  hold_after_the_end();
  const int code = console_exit_code(succeeded);
  const Ending how = stop_request_seen() != plat::StopSignal::None ? Ending::Stopped : Ending::Finished;
  // A successor took the log and the stream over with the run.
  const bool handed_over = engine::successor_started();
  if (!handed_over) core::set_closing_line(closing_line(code, how));
  engine::stop_worker(1500);
  stop_console_reports(handed_over ? std::string() : result_name(code, how), code);
  return code;
}

// How the window's life ended, read as its loop ends.
Ending window_ending(const UpdaterWindow& updater) {
  if (stop_request_seen() != plat::StopSignal::None) return Ending::Stopped;
  bool running = false;
  {
    std::lock_guard<std::mutex> lock(core::state_mutex);
    running = core::shared_state.running;
  }
  if (running) return Ending::Cancelled;
  const core::Options& options = updater.context.options;
  const bool launched = options.launch && updater.last_run_end == RunEnd::Good && !updater.context.dev_folder;
  return options.exit_when_done || launched ? Ending::Finished : Ending::Closed;
}

int run_with_window(const core::RunContext& context) {
  // Outlives the window: its loop ends inside this function, or the process does.
  UpdaterWindow updater(context);
  ui::init_imaging();
  const double start = ui::start_scale();
  ui::load_skin(updater.ui.skin, start);
  const ui::WindowSize size = ui::window_size(updater.ui.skin.scale);
  plat::WindowHandle window = ui::create_window(size.width, size.height, window_events(updater), updater.ui);
  if (window == nullptr) {
    core::close_session_log();
    return 1;
  }
  updater.handle = window;
  updater.viewer.window = window;
  close_on_stop_request(updater.viewer);
  // The record's repaint notices reach the window for as long as it lives.
  core::RepaintNotices notices(updater.viewer);
  // Without a per-monitor DPI query the window learns its real scale only once it exists.
  const double own = ui::window_scale(window);
  if (own != 0 && own != start) {
    ui::ScaleChange change;
    change.scale = own;
    place_at_scale(updater, window, change);
  }
  // The first paint shows everything so far: a notice raised before the window existed is
  // taken with it, so that the next change raises one again.
  core::take_repaint_notice();
  ui::present(window, updater.ui);
  ui::show_window(window);
  start_console_reports(context);
  engine::start_update(context, updater.viewer);
  if (stop_request_seen() != plat::StopSignal::None) updater.viewer.close();
  ui::run_window_loop(window);
  const Ending how = window_ending(updater);
  const int code = how == Ending::Stopped ? EXIT_STOPPED : window_exit_code(updater);
  const bool handed_over = engine::successor_started();
  if (!handed_over) core::set_closing_line(closing_line(code, how));
  engine::stop_worker(1500);
  stop_console_reports(handed_over ? std::string() : result_name(code, how), code);
  return code;
}

}  // namespace

int app_main() {
  // The program's one run context: fixed here, before any other thread exists, and alive
  // until the process ends, as a worker left running at shutdown still reads it.
  static core::RunContext context = parse_arguments(collect_arguments(), plat::executable_path());
  load_update_hosts(context);
  if (std::optional<int> code = settled_by_command_line(context)) return *code;
  const core::Options& options = context.options;
  const std::string& game_dir = context.game_dir;

  // A console's Ctrl+C and close reach only a program attached to it (Windows).
  if (options.console) plat::attach_parent_console();
  watch_for_stop_requests();

  const plat::Result<void> opened = ui::open_display();
  const bool display = opened.ok();
  if (!display && !options.console) {
    std::fprintf(stderr, "%s\n", opened.error().text().c_str());
    return 1;
  }
  // A restarted updater passes --updated: the one it replaces still holds the name.
  const std::string instance = instance_mutex_name(instance_folder(game_dir));
  if (ui::instance_taken(instance) && !options.updated) {
    // A script must not go on as if the game were updated: it is told, and the code says so.
    if (options.console) {
      std::fprintf(stderr, "%s\n", folder_held_text(game_dir).c_str());
      return FOLDER_HELD_EXIT_CODE;
    }
    if (display) ui::raise_other_instance(instance);
    return 0;
  }

  context.windowless = !display;
  engine::open_session_log(context);
  report_argument_problems(options);
  int code = display ? run_with_window(context) : run_without_window(context);
  if (engine::successor_started() && engine::waits_for_successor(options)) code = engine::wait_for_successor();
  plat::exit_process(code);
}

}  // namespace app
