#pragma once
// The taskbar button's progress bar (ITaskbarList3) of the updater window.
#include <windows.h>

namespace ui {

// The message the taskbar sends when it has made (or, after an Explorer restart, made
// again) the window's button: only then does the button take a progress state.
UINT taskbar_button_created_message();
// Applies the latest progress again to the new button.
void taskbar_button_created(HWND window);
// The window is going: the taskbar interface is let go.
void release_taskbar();

}  // namespace ui
