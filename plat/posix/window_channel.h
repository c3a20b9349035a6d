#pragma once
// The message channel that stands for the window off Windows.
#include <cstdint>
#include <functional>

#include "plat/window_channel.h"

namespace plat {

struct WindowMessage {
  uint32_t msg;
  uintptr_t wparam;
  intptr_t lparam;
};

// Answers a message; the value goes back to a sender that waits for it.
using MessageHandler = std::function<intptr_t(const WindowMessage&)>;

// The window's end of the channel: a thread-safe queue with a descriptor that
// becomes readable when a message waits, for the window's event loop to poll.
WindowHandle open_channel();
// Wakes every sender still waiting (they get 0) and refuses every later message, but keeps
// the channel: a worker may still hold the handle.
void seal_channel(WindowHandle channel);
// Seals the channel, waits until no sender is inside it any more, and frees it.
void close_channel(WindowHandle channel);
int channel_fd(WindowHandle channel);
// Handles every message queued so far, in order, on the calling thread.
void channel_dispatch(WindowHandle channel, const MessageHandler& handler);

}  // namespace plat
