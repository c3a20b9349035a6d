/*
 * Delivers messages to an HWND: posting returns once the message is queued, sending blocks until
 * the window answers.
 */
#include "plat/window_channel.h"

#include <windows.h>

namespace plat {

Result<void> post_window_message(WindowHandle window, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  // PostMessageW takes a null HWND as the calling thread's own queue, so without this check the
  // post could succeed unseen.
  if (!window) return described_error("no window");
  if (!PostMessageW(static_cast<HWND>(window), msg, wparam, lparam)) return system_error(GetLastError());
  return {};
}

intptr_t send_window_message(WindowHandle window, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  if (!window) return 0;
  return SendMessageW(static_cast<HWND>(window), msg, wparam, lparam);
}

}  // namespace plat
