#include "core/shared_state.h"

#include <algorithm>

namespace core {

SharedState shared_state;
std::mutex state_mutex;
std::atomic<bool> cancel_requested{false};
std::atomic<bool> repaint_pending{false};

namespace {
std::atomic<RepaintNotice> repaint_notice{nullptr};
}  // namespace

void set_repaint_notice(RepaintNotice notice) { repaint_notice.store(notice); }

void notify_ui() {
  if (repaint_pending.exchange(true)) return;
  RepaintNotice notice = repaint_notice.load();
  if (notice) notice();
}

void set_status(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(state_mutex);
    if (shared_state.status == text) return;
    shared_state.status = text;
  }
  notify_ui();
}

void set_detail(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(state_mutex);
    shared_state.detail = text;
  }
  notify_ui();
}

void set_release_notes(const std::string& text) {
  std::lock_guard<std::mutex> lock(state_mutex);
  shared_state.release_notes = text;
}

void set_downloading(bool downloading) {
  {
    std::lock_guard<std::mutex> lock(state_mutex);
    if (shared_state.downloading == downloading) return;
    shared_state.downloading = downloading;
  }
  notify_ui();
}

void set_progress(int32_t percent) {
  percent = std::clamp(percent, 0, 100);
  {
    std::lock_guard<std::mutex> lock(state_mutex);
    if (shared_state.progress == percent) return;
    shared_state.progress = percent;
  }
  notify_ui();
}

}  // namespace core
