/*
 * Hands the Windows start to app_main, whose result becomes the exit code.
 */
#include <windows.h>

#include "app/app_main.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return app_main(); }
