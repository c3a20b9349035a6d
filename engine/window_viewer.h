#pragma once
#include <cstdint>

#include "engine/run_viewer.h"

namespace engine {

// The run viewer of the updater window: every request is a message to plat::main_window,
// MSG_GAME_RUNNING sent and waited for, MSG_RUN_DONE (wParam 1 for success) and MSG_CLOSE
// posted; window_message answers them on the UI thread. Without a window the posts are
// dropped and the question is answered Cancel.
const RunViewer& window_viewer();

// The answer as it travels back through the sent message (plat::RETRY_REPLY or
// plat::CANCEL_REPLY), and back.
intptr_t game_answer_reply(GameAnswer answer);
GameAnswer game_answer_of_reply(intptr_t reply);

// Posts MSG_CLOSE to the window: it is destroyed on the next turn of its loop. Any thread.
void post_window_close();

}  // namespace engine
