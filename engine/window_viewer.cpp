/*
 * Turns a run's question and notices into window messages: the question is sent and its reply used
 * as the answer, the notices are only posted. The two converters keep both ends of that reply on
 * the same pair of values.
 */
#include "engine/window_viewer.h"

#include "plat/main_window.h"

namespace engine {

namespace {

GameAnswer ask_window() {
  return game_answer_of_reply(plat::send_window_message(plat::main_window.load(), plat::MSG_GAME_RUNNING, 0, 0));
}

void post_run_done(bool success) {
  plat::post_window_message(plat::main_window.load(), plat::MSG_RUN_DONE, success ? 1 : 0, 0);
}

const RunViewer viewer{ask_window, post_run_done, post_window_close};

}  // namespace

const RunViewer& window_viewer() { return viewer; }

intptr_t game_answer_reply(GameAnswer answer) { return answer == GameAnswer::Retry ? plat::RETRY_REPLY : plat::CANCEL_REPLY; }

// Any reply other than RETRY_REPLY reads as Cancel, so an unexpected value never causes a retry.
GameAnswer game_answer_of_reply(intptr_t reply) {
  return reply == plat::RETRY_REPLY ? GameAnswer::Retry : GameAnswer::Cancel;
}

void post_window_close() { plat::post_window_message(plat::main_window.load(), plat::MSG_CLOSE, 0, 0); }

}  // namespace engine
