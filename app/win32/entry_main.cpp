/*
 * Records the system's show command for the UI before app_main runs.
 */
#include <windows.h>

#include "app/app_main.h"
#include "ui/win32/show_command.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show_command) {
  ui::remember_show_command(show_command);
  return app::app_main();
}
