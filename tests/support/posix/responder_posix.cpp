/*
 * Runs the thread that takes messages from the window channel and passes them to responder_handle.
 */
#include <atomic>
#include <poll.h>

#include "plat/posix/window_channel.h"
#include "support/responder_impl.h"

namespace {
std::atomic<bool> stopping{false};
}

Responder::Responder() : impl(std::make_unique<ResponderImpl>()) {
  impl->window = plat::open_channel();
  stopping = false;
  ResponderImpl* self = impl.get();
  impl->thread = std::thread([self] {
    int fd = plat::channel_fd(self->window);
    while (!stopping.load()) {
      // The 20 ms limit lets the loop notice stopping when no message comes.
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, 20);
      plat::channel_dispatch(self->window, [self](const plat::WindowMessage& m) {
        return responder_handle(*self, m.msg, m.wparam, m.lparam);
      });
    }
  });
}

Responder::~Responder() {
  stopping = true;
  // The thread uses the channel until it ends, so joining comes before closing.
  impl->thread.join();
  plat::close_channel(impl->window);
}
