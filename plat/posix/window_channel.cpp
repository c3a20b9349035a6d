/*
 * Carries window messages from other threads to the one that dispatches them. Posting and sending
 * both queue a message under the mutex and write to an eventfd, which a poll loop can watch;
 * channel_dispatch then drains the queue through the handler. A sender sleeps until its Reply is
 * done, a poster returns at once. Sealing refuses new messages and drops the queued ones; closing
 * also waits for the senders to leave before it frees the channel.
 */
#include "plat/posix/window_channel.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <sys/eventfd.h>
#include <unistd.h>

namespace plat {

namespace {

struct Reply {
  bool done = false;
  intptr_t value = 0;
};

struct Pending {
  WindowMessage message;
  std::shared_ptr<Reply> reply;  // null for a posted message
};

struct Channel {
  std::mutex mutex;
  std::condition_variable answered;
  std::deque<Pending> queue;
  bool closed = false;
  int senders = 0;  // threads inside send_window_message
  int fd = -1;
};

void wake(Channel& channel) {
  uint64_t one = 1;
  ssize_t ignored = ::write(channel.fd, &one, sizeof one);
  (void)ignored;
}

}  // namespace

WindowHandle open_channel() {
  auto* channel = new Channel;
  channel->fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (channel->fd < 0) {
    delete channel;
    return nullptr;
  }
  return channel;
}

void seal_channel(WindowHandle handle) {
  auto* channel = static_cast<Channel*>(handle);
  if (!channel) return;
  {
    std::lock_guard<std::mutex> lock(channel->mutex);
    channel->closed = true;
    // Senders of dropped messages wake with the value 0. A message already handed to the handler
    // is no longer queued, so its sender still gets the real answer.
    for (Pending& p : channel->queue)
      if (p.reply) p.reply->done = true;
    channel->queue.clear();
  }
  channel->answered.notify_all();
}

void close_channel(WindowHandle handle) {
  auto* channel = static_cast<Channel*>(handle);
  if (!channel) return;
  seal_channel(handle);
  {
    std::unique_lock<std::mutex> lock(channel->mutex);
    channel->answered.wait(lock, [&] { return channel->senders == 0; });
  }
  ::close(channel->fd);
  delete channel;
}

int channel_fd(WindowHandle handle) { return static_cast<Channel*>(handle)->fd; }

void channel_dispatch(WindowHandle handle, const MessageHandler& handler) {
  auto* channel = static_cast<Channel*>(handle);
  uint64_t count = 0;
  // Resets the counter before the queue is drained: a message queued later raises it again, so no
  // wake-up is lost.
  ssize_t ignored = ::read(channel->fd, &count, sizeof count);
  (void)ignored;
  for (;;) {
    Pending next;
    {
      std::lock_guard<std::mutex> lock(channel->mutex);
      if (channel->queue.empty()) return;
      next = channel->queue.front();
      channel->queue.pop_front();
    }
    // Runs without the lock, so the handler may itself post to or seal this channel.
    intptr_t value = handler(next.message);
    if (next.reply) {
      {
        std::lock_guard<std::mutex> lock(channel->mutex);
        next.reply->value = value;
        next.reply->done = true;
      }
      channel->answered.notify_all();
    }
  }
}

Result<void> post_window_message(WindowHandle handle, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  auto* channel = static_cast<Channel*>(handle);
  if (!channel) return described_error("no window");
  std::lock_guard<std::mutex> lock(channel->mutex);
  if (channel->closed) return described_error("the window is closing");
  channel->queue.push_back(Pending{WindowMessage{msg, wparam, lparam}, nullptr});
  wake(*channel);
  return {};
}

// Must not be called from the dispatching thread, which would wait for its own answer.
intptr_t send_window_message(WindowHandle handle, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  auto* channel = static_cast<Channel*>(handle);
  if (!channel) return 0;
  auto reply = std::make_shared<Reply>();
  std::unique_lock<std::mutex> lock(channel->mutex);
  if (channel->closed) return 0;
  channel->queue.push_back(Pending{WindowMessage{msg, wparam, lparam}, reply});
  ++channel->senders;
  wake(*channel);
  channel->answered.wait(lock, [&] { return reply->done; });
  --channel->senders;
  // Wakes close_channel when the last sender leaves; the lock is still held, so the channel
  // outlives this call.
  channel->answered.notify_all();
  return reply->value;
}

}  // namespace plat
