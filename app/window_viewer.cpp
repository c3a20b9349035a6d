/*
 * Turns a run's calls into window messages: notices are posted, so the caller goes on at once,
 * while the game question is sent and holds the caller until the window replies.
 */
#include "app/window_viewer.h"

namespace app {

void WindowViewer::repaint() { plat::post_window_message(window, plat::MSG_REFRESH, 0, 0); }

core::GameAnswer WindowViewer::ask_game_running(core::StopToken stop) {
  // A run asked to stop (the window is closing) has nobody left to answer.
  if (stop.stop_requested()) return core::GameAnswer::Cancel;
  return game_answer_of_reply(plat::send_window_message(window, plat::MSG_GAME_RUNNING, 0, 0));
}

void WindowViewer::run_done(bool success) { plat::post_window_message(window, plat::MSG_RUN_DONE, success ? 1 : 0, 0); }

void WindowViewer::close() { plat::post_window_message(window, plat::MSG_CLOSE, 0, 0); }

intptr_t game_answer_reply(core::GameAnswer answer) {
  return answer == core::GameAnswer::Retry ? plat::RETRY_REPLY : plat::CANCEL_REPLY;
}

// A reply other than RETRY_REPLY counts as Cancel, so an unexpected value never makes the run try
// again.
core::GameAnswer game_answer_of_reply(intptr_t reply) {
  return reply == plat::RETRY_REPLY ? core::GameAnswer::Retry : core::GameAnswer::Cancel;
}

}  // namespace app
