#include <chrono>

#include "core/shared_state.h"
#include "support/responder_impl.h"

using namespace core;

intptr_t responder_handle(ResponderImpl& impl, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  // Like the window: the notice is taken before the state is read again.
  if (msg == plat::MSG_REFRESH) take_repaint_notice();
  if (msg == plat::MSG_GAME_RUNNING) {
    // Copied under the lock but run outside it, so the action may itself call messages() or
    // set_game_running_answers() without a deadlock. It ends before the question is recorded, so
    // whoever waits for the question finds the action done.
    std::function<void()> action;
    {
      std::lock_guard<std::mutex> lock(impl.mutex);
      action = impl.before_answer;
    }
    if (action) action();
  }
  intptr_t answer = 0;
  {
    std::lock_guard<std::mutex> lock(impl.mutex);
    impl.recorded.push_back(RecordedMessage{msg, wparam, lparam});
    if (msg == plat::MSG_GAME_RUNNING) {
      // The index stops at the last answer: with two answers, questions 0, 1, 2 and 3 get answers
      // 0, 1, 1 and 1. The list must not be empty, or size() - 1 would wrap around.
      size_t i = std::min(impl.questions, impl.answers.size() - 1);
      answer = impl.answers[i];
      ++impl.questions;
    }
  }
  impl.arrived.notify_all();
  return answer;
}

void Responder::set_game_running_answers(std::vector<intptr_t> answers) {
  std::lock_guard<std::mutex> lock(impl->mutex);
  // An empty list keeps the earlier answers and only starts them over.
  if (!answers.empty()) impl->answers = std::move(answers);
  impl->questions = 0;
}

void Responder::set_before_answer(std::function<void()> action) {
  std::lock_guard<std::mutex> lock(impl->mutex);
  impl->before_answer = std::move(action);
}

std::vector<RecordedMessage> Responder::messages() const {
  std::lock_guard<std::mutex> lock(impl->mutex);
  return impl->recorded;
}

int Responder::count(uint32_t msg) const {
  std::lock_guard<std::mutex> lock(impl->mutex);
  int n = 0;
  for (const RecordedMessage& m : impl->recorded) n += m.msg == msg;
  return n;
}

bool Responder::wait_for(uint32_t msg, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(impl->mutex);
  return impl->arrived.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    // The whole record is searched, so a message that came before the call counts too.
    for (const RecordedMessage& m : impl->recorded)
      if (m.msg == msg) return true;
    return false;
  });
}

plat::WindowHandle Responder::handle() const { return impl->window; }

void Responder::repaint() { plat::post_window_message(handle(), plat::MSG_REFRESH, 0, 0); }

core::GameAnswer Responder::ask_game_running(core::StopToken stop) {
  // A stop already requested sends nothing, so no question is recorded and no answer used up.
  if (stop.stop_requested()) return core::GameAnswer::Cancel;
  return plat::send_window_message(handle(), plat::MSG_GAME_RUNNING, 0, 0) == plat::RETRY_REPLY ? core::GameAnswer::Retry
                                                                                                 : core::GameAnswer::Cancel;
}

void Responder::run_done(bool success) { plat::post_window_message(handle(), plat::MSG_RUN_DONE, success ? 1 : 0, 0); }

void Responder::close() { plat::post_window_message(handle(), plat::MSG_CLOSE, 0, 0); }
