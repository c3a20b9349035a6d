#include <windows.h>

#include <future>

#include "support/responder_impl.h"

namespace {

constexpr UINT STOP_RESPONDER = WM_APP + 100;

LRESULT CALLBACK responder_proc(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
  // The pointer is still null for messages sent during creation; those go to DefWindowProcW.
  auto* impl = reinterpret_cast<ResponderImpl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (impl && msg >= plat::MSG_REFRESH && msg <= plat::MSG_CLOSE) return responder_handle(*impl, msg, wparam, lparam);
  return DefWindowProcW(window, msg, wparam, lparam);
}

}  // namespace

Responder::Responder() : impl(std::make_unique<ResponderImpl>()) {
  ResponderImpl* self = impl.get();
  std::promise<HWND> created;
  auto window_ready = created.get_future();
  impl->thread = std::thread([self, &created] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = responder_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"FNHTestResponder";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    if (window) SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    created.set_value(window);
    if (!window) return;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      if (msg.message == STOP_RESPONDER) break;
      DispatchMessageW(&msg);
    }
    DestroyWindow(window);
  });
  impl->window = window_ready.get();
}

Responder::~Responder() {
  if (impl->window) PostMessageW(static_cast<HWND>(impl->window), STOP_RESPONDER, 0, 0);
  impl->thread.join();
}
