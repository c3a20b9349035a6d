#pragma once
// The responder's state, shared by its two platforms' threads.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "support/responder.h"

struct ResponderImpl {
  mutable std::mutex mutex;
  mutable std::condition_variable arrived;
  std::vector<RecordedMessage> recorded;
  std::vector<intptr_t> answers{ANSWER_CANCEL};
  size_t questions = 0;
  std::function<void()> before_answer;

  std::thread thread;
  plat::WindowHandle window = nullptr;
};

// Records one message and gives the window's answer; called on the responder's thread.
intptr_t responder_handle(ResponderImpl& impl, uint32_t msg, uintptr_t wparam, intptr_t lparam);
