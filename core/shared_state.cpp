/*
 * Holds the shared record and carries news of its changes to the viewer. A setter that notifies
 * first releases state_mutex, then raises the notice, which bumps a counter and wakes the
 * RepaintNotices thread to call the viewer. Until take_repaint_notice clears the notice, further
 * changes raise no other, so a viewer that never takes it is called no more.
 */
#include "core/shared_state.h"

#include <algorithm>
#include <condition_variable>

namespace core {

SharedState shared_state;
std::mutex state_mutex;

namespace {
// The outstanding notice; the count of notices raised, which the passers wait on under
// notice_mutex (innermost: taken with no other lock held).
std::atomic<bool> repaint_pending{false};
std::mutex notice_mutex;
std::condition_variable notice_raised;
uint64_t notices = 0;
}  // namespace

void notify_ui() {
  // The exchange lets just one of several racing threads go on; the changes of the others are
  // covered by the notice still outstanding.
  if (repaint_pending.exchange(true)) return;
  {
    std::lock_guard<std::mutex> lock(notice_mutex);
    ++notices;
  }
  notice_raised.notify_all();
}

bool take_repaint_notice() { return repaint_pending.exchange(false); }

bool repaint_notice_pending() { return repaint_pending.load(); }

RepaintNotices::RepaintNotices(RunViewer& viewer) {
  uint64_t first = 0;
  {
    // Counted before the thread starts: a notice raised from here on is passed.
    std::lock_guard<std::mutex> lock(notice_mutex);
    first = notices;
  }
  thread_ = std::thread([this, &viewer, first] {
    uint64_t seen = first;
    std::unique_lock<std::mutex> lock(notice_mutex);
    for (;;) {
      // Comparing counts keeps a notice raised during repaint() from being lost; several raised
      // meanwhile, say seen 3 and notices 5, lead to one call.
      notice_raised.wait(lock, [this, &seen] { return ending_ || notices != seen; });
      if (ending_) return;
      seen = notices;
      // Released for the call, since a viewer that changes the record in repaint() comes back
      // through notify_ui, which locks notice_mutex.
      lock.unlock();
      viewer.repaint();
      lock.lock();
    }
  });
}

RepaintNotices::~RepaintNotices() {
  {
    std::lock_guard<std::mutex> lock(notice_mutex);
    ending_ = true;
  }
  notice_raised.notify_all();
  // Waits out a repaint() in progress, so the viewer must still exist here, and the destructor
  // must not run on the passing thread itself.
  thread_.join();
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

void set_counts(const RunCounts& counts) {
  std::lock_guard<std::mutex> lock(state_mutex);
  shared_state.counts = counts;
}

}  // namespace core
