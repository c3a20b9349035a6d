#include "app/console_viewer.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/log.h"
#include "engine/worker.h"
#include "ui/texts.h"

namespace app {

namespace {

struct Outcome {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  bool succeeded = false;
};

Outcome outcome;

void end_run(bool succeeded) {
  {
    std::lock_guard<std::mutex> lock(outcome.mutex);
    // The first report stands; a later one changes nothing and wakes nobody.
    if (outcome.done) return;
    outcome.done = true;
    outcome.succeeded = succeeded;
  }
  outcome.ended.notify_all();
}

class ConsoleViewer : public core::RunViewer {
 public:
  void repaint() override {}
  core::GameAnswer ask_game_running(core::StopToken) override {
    core::log_line(ui::GAME_RUNNING_HEADLESS, core::FeedColor::Bad);
    return core::GameAnswer::Cancel;
  }
  void run_done(bool success) override { end_run(success); }
  void close() override { end_run(true); }
};

ConsoleViewer viewer;

}  // namespace

core::RunViewer& console_viewer() { return viewer; }

bool wait_for_console_run() {
  std::unique_lock<std::mutex> lock(outcome.mutex);
  // A worker that ends without telling would otherwise leave the process waiting for ever.
  while (!outcome.done && engine::worker_running()) outcome.ended.wait_for(lock, std::chrono::milliseconds(100));
  return outcome.done && outcome.succeeded;
}

}  // namespace app
