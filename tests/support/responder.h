#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/run_viewer.h"
#include "plat/window_channel.h"

// Stands in for the window: installed as main_window behind the window's run viewer, it
// receives what the worker posts and sends, records it, and answers the game-running
// question as the test chose.
struct RecordedMessage {
  uint32_t msg;
  uintptr_t wparam;
  intptr_t lparam;
};

// Answers of the game-running question.
constexpr GameAnswer ANSWER_RETRY = GameAnswer::Retry;
constexpr GameAnswer ANSWER_CANCEL = GameAnswer::Cancel;

struct ResponderImpl;

struct Responder {
  // Starts the responder thread and installs it as main_window, with the window's run viewer.
  Responder();
  // Uninstalls both and stops the thread.
  ~Responder();
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  // Answers for successive MSG_GAME_RUNNING questions; the last one repeats.
  void set_game_running_answers(std::vector<GameAnswer> answers);
  // Runs on the responder's thread while a MSG_GAME_RUNNING question waits for its
  // answer, as the user would close the game before pressing Retry.
  void set_before_answer(std::function<void()> action);
  std::vector<RecordedMessage> messages() const;
  int count(uint32_t msg) const;
  // Waits until a message of that kind has arrived (up to timeout_ms); false on time-out.
  bool wait_for(uint32_t msg, int timeout_ms) const;
  plat::WindowHandle handle() const;

  std::unique_ptr<ResponderImpl> impl;
};
