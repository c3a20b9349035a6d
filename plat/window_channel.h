#pragma once
// The messages between the worker and the window, and their delivery.
#include <cstdint>

#include "plat/error.h"

namespace plat {

// The messages between the worker and the window.
constexpr uint32_t MSG_REFRESH = 0x8001;
constexpr uint32_t MSG_RUN_DONE = 0x8002;
constexpr uint32_t MSG_GAME_RUNNING = 0x8003;
constexpr uint32_t MSG_CLOSE = 0x8004;
// The replies to MSG_GAME_RUNNING. Only RETRY_REPLY means Retry: every other reply, the 0 of a
// window that went away included, means Cancel.
constexpr intptr_t RETRY_REPLY = 1;
constexpr intptr_t CANCEL_REPLY = 2;

// The window (HWND on Windows, a message channel elsewhere).
using WindowHandle = void*;

// Queues a message and returns at once; fails when it could not be queued (no window, or
// one that is going away).
Result<void> post_window_message(WindowHandle window, uint32_t msg, uintptr_t wparam, intptr_t lparam);
// Delivers a message and waits for the window's answer; 0 without a window.
intptr_t send_window_message(WindowHandle window, uint32_t msg, uintptr_t wparam, intptr_t lparam);

}  // namespace plat
