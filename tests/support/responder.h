#pragma once
// The responder: a stand-in for the window that records what it is sent.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/run_viewer.h"
#include "plat/window_channel.h"

// Stands in for the window: receives what the worker posts and sends to its handle, records
// it, and answers the game-running question as the test chose.
struct RecordedMessage {
  uint32_t msg;
  uintptr_t wparam;
  intptr_t lparam;
};

// Replies to the game-running question, as the window gives them.
constexpr intptr_t ANSWER_RETRY = plat::RETRY_REPLY;
constexpr intptr_t ANSWER_CANCEL = plat::CANCEL_REPLY;

struct ResponderImpl;

struct Responder : core::RunViewer {
  // Starts the responder thread.
  Responder();
  // Stops the thread.
  ~Responder();
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  // Answers for successive MSG_GAME_RUNNING questions; the last one repeats.
  void set_game_running_answers(std::vector<intptr_t> answers);
  // Runs on the responder's thread while a MSG_GAME_RUNNING question waits for its
  // answer, as the user would close the game before pressing Retry.
  void set_before_answer(std::function<void()> action);
  std::vector<RecordedMessage> messages() const;
  int count(uint32_t msg) const;
  // Waits until a message of that kind has arrived (up to timeout_ms); false on time-out.
  bool wait_for(uint32_t msg, int timeout_ms) const;
  plat::WindowHandle handle() const;

  // As a run's viewer (for the suites below the app, which cannot use the window's own):
  // each call is the window's message to the responder's handle.
  void repaint() override;
  core::GameAnswer ask_game_running(core::StopToken stop) override;
  void run_done(bool success) override;
  void close() override;

  std::unique_ptr<ResponderImpl> impl;
};
