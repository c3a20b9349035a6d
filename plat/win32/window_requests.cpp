/*
 * Shows the stop question and minimizes the main window.
 */
#include "plat/window_requests.h"

#include <windows.h>

namespace plat {

namespace {
HWND window() { return static_cast<HWND>(main_window.load()); }
}  // namespace

bool confirm_stop() {
  // No is the default button, so a stray Enter keeps the update running.
  return MessageBoxW(window(), L"An update is in progress. Stop it and close?", L"Fernhollow Updater",
                     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

void minimize_window() { ShowWindow(window(), SW_MINIMIZE); }

}  // namespace plat
