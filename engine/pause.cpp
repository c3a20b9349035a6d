#include "engine/pause.h"

#include <mutex>

#include "engine/pause_testing.h"

namespace engine {

namespace {

// Set by a test between runs and read by the workers of a run (or of one a test left
// behind), hence the lock.
std::mutex pauses_mutex;
RunPauses pauses;

}  // namespace

RunPauses run_pauses() {
  std::lock_guard<std::mutex> lock(pauses_mutex);
  return pauses;
}

void set_run_pauses_for_testing(const RunPauses& given) {
  std::lock_guard<std::mutex> lock(pauses_mutex);
  pauses = given;
}

}  // namespace engine
