#pragma once
// The run viewer of the updater window: the run's calls as messages to the window.
#include <cstdint>

#include "core/run_viewer.h"
#include "plat/window_channel.h"

namespace app {

// Every call is a message to the window: MSG_GAME_RUNNING sent and waited for, MSG_REFRESH,
// MSG_RUN_DONE (wParam 1 for success) and MSG_CLOSE posted; window_message answers them on
// the UI thread. Without a window the posts are dropped and the question is answered Cancel.
class WindowViewer : public core::RunViewer {
 public:
  // The window the messages go to: set on the UI thread once it exists, before any run.
  plat::WindowHandle window = nullptr;

  void repaint() override;
  core::GameAnswer ask_game_running(core::StopToken stop) override;
  void run_done(bool success) override;
  // Posts MSG_CLOSE: the window is destroyed on the next turn of its loop. Any thread.
  void close() override;
};

// The answer as it travels back through the sent message (plat::RETRY_REPLY or
// plat::CANCEL_REPLY), and back.
intptr_t game_answer_reply(core::GameAnswer answer);
core::GameAnswer game_answer_of_reply(intptr_t reply);

}  // namespace app
