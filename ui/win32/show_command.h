#pragma once
// The show command the program was started with.

namespace ui {

// The show command the program was started with (wWinMain's last argument); show_window uses it.
void remember_show_command(int command);

}  // namespace ui
