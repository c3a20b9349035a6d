#pragma once
#include <functional>

namespace plat {

// The stop-and-close question and minimising are asked of the window by its own
// thread, so they cannot go through the message channel (that thread is the one
// that would have to answer). The window installs its handlers here when it opens;
// without them confirm_stop answers true (nobody is there to ask) and
// minimize_window does nothing.
void set_window_requests(std::function<bool()> confirm_stop, std::function<void()> minimize);

}  // namespace plat
