#include "ui/snapshot.h"

#include <mutex>

namespace ui {

UiSnapshot take_snapshot() {
  std::lock_guard<std::mutex> lock(core::state_mutex);
  return {core::shared_state.status, core::shared_state.detail, core::shared_state.progress,
          core::shared_state.running, core::shared_state.launch_ready, core::shared_state.feed};
}

}  // namespace ui
