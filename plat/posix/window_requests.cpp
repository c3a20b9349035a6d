/*
 * Holds two replaceable callbacks and runs them directly on the calling thread.
 */
#include "plat/posix/window_requests.h"

#include "plat/window_requests.h"

namespace plat {

namespace {
std::function<bool()> confirm_stop_request;
std::function<void()> minimize_request;
}  // namespace

void set_window_requests(std::function<bool()> confirm_stop, std::function<void()> minimize) {
  // Each call replaces both handlers; passing an empty function brings back the behaviour without
  // a handler.
  confirm_stop_request = std::move(confirm_stop);
  minimize_request = std::move(minimize);
}

bool confirm_stop() { return confirm_stop_request ? confirm_stop_request() : true; }

void minimize_window() {
  if (minimize_request) minimize_request();
}

}  // namespace plat
