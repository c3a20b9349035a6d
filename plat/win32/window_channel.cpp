/*
 * Passes messages to a window through the Win32 queue or a direct call.
 */
#include "plat/window_channel.h"

#include <windows.h>

namespace plat {

bool post_window_message(WindowHandle window, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  // PostMessageW with a null window would post to the calling thread's own queue.
  return window && PostMessageW(static_cast<HWND>(window), msg, wparam, lparam);
}

intptr_t send_window_message(WindowHandle window, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  if (!window) return 0;
  return SendMessageW(static_cast<HWND>(window), msg, wparam, lparam);
}

}  // namespace plat
