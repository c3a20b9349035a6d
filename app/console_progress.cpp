#include "app/console_progress.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/json_stream.h"
#include "core/log.h"
#include "core/shared_state.h"
#include "core/strings.h"
#include "plat/process.h"
#include "plat/time.h"

namespace app {

namespace {

constexpr uint32_t TICK_MS = 250;

struct Reports {
  std::thread thread;
  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  bool json = false;
  bool terminal = false;
};

Reports reports;

void write_json_line(const std::string& text, core::FeedColor color) {
  // Blank lines only space the window's feed.
  if (text.empty()) return;
  std::fputs(json_line(text, color).c_str(), stdout);
  std::fflush(stdout);
}

struct Snapshot {
  std::string status, detail;
  int32_t percent = 0;
  bool running = false;
  core::RunCounts counts;
  bool operator==(const Snapshot& o) const {
    return status == o.status && detail == o.detail && percent == o.percent && running == o.running;
  }
};

Snapshot take() {
  std::lock_guard<std::mutex> lock(core::state_mutex);
  return Snapshot{core::shared_state.status, core::shared_state.detail, core::shared_state.progress,
                  core::shared_state.running, core::shared_state.counts};
}

void report_loop() {
  Snapshot last;
  uint64_t plain_at = plat::tick_ms();
  std::unique_lock<std::mutex> lock(reports.mutex);
  while (!reports.wake.wait_for(lock, std::chrono::milliseconds(TICK_MS), [] { return reports.stopping; })) {
    lock.unlock();
    const Snapshot now = take();
    if (reports.json) {
      if (now.running && !(now == last)) core::write_console(json_progress(now.status, now.detail, now.percent, now.counts));
    } else if (reports.terminal) {
      const size_t columns = plat::terminal_columns(stdout);
      core::show_progress_in_place(now.running ? console_progress_line(now.status, now.detail, now.percent, columns)
                                         : std::string());
    } else if (now.running && !(now == last) && plat::tick_ms() - plain_at >= PLAIN_PROGRESS_EVERY_MS) {
      core::write_console(console_progress_line(now.status, now.detail, now.percent, 0) + "\n");
      plain_at = plat::tick_ms();
    }
    last = now;
    lock.lock();
  }
}

}  // namespace

std::string console_progress_line(const std::string& status, const std::string& detail, int32_t percent,
                                  size_t columns) {
  std::string line = core::string_printf("[%3d%%] ", static_cast<int>(percent)) + status;
  if (!detail.empty()) line += "  " + detail;
  if (columns < 2) return line;
  // Columns counted as characters: cut after the last one that fits, never inside one.
  size_t seen = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
    if (seen == columns - 1) return line.substr(0, i);
    ++seen;
  }
  return line;
}

void start_console_reports(const core::RunContext& context) {
  const core::Options& options = context.options;
  if (!options.console) return;
  reports.json = options.progress == core::ProgressFormat::Json;
  reports.terminal = !reports.json && plat::stream_is_terminal(stdout);
  // Where standard error is the same terminal or file, the problem is there already.
  if (!plat::same_stream(stdout, stderr)) core::echo_problems_to_stderr(true);
  if (reports.json) {
    core::set_feed_writer(write_json_line);
    core::write_console(json_start(context.game_dir));
  }
  reports.stopping = false;
  reports.thread = std::thread(report_loop);
}

void stop_console_reports(const std::string& result, int exit_code) {
  if (!reports.thread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(reports.mutex);
    reports.stopping = true;
  }
  reports.wake.notify_all();
  reports.thread.join();
  if (reports.terminal) core::show_progress_in_place(std::string());
  if (!reports.json || result.empty()) return;
  std::string notes;
  {
    std::lock_guard<std::mutex> lock(core::state_mutex);
    notes = core::shared_state.release_notes;
  }
  core::write_console(json_end(result, exit_code, notes));
}

}  // namespace app
