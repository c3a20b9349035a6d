#pragma once
// The texts the player sees from the window and from a run without one, and the names the
// window goes by; the run's own feed and status lines are the engine's. Both platforms show
// exactly these (UTF-8; the Windows backend converts them at the call into the system).

namespace ui {

// The window's name, and the title band's text (with the development folder's suffix).
inline constexpr const char* WINDOW_TITLE = "Fernhollow Updater";
inline constexpr const char* DEV_WINDOW_TITLE = "Fernhollow Updater  -  Dev";
// The window class, which a second start looks for, and (X11) the instance part of WM_CLASS.
inline constexpr const char* WINDOW_CLASS = "FNHUpdaterWnd";
inline constexpr const char* WINDOW_INSTANCE_NAME = "FNH_Updater";
// The window property naming the game folder it serves.
inline constexpr const char* INSTANCE_PROPERTY = "FNHUpdaterInstance";

inline constexpr const char* CHECK_BUTTON_LABEL = "Check for Updates";
inline constexpr const char* LAUNCH_BUTTON_LABEL = "Launch Game";
// The action button in a development folder.
inline constexpr const char* CLOSE_BUTTON_LABEL = "Close";

// The two questions; their caption is WINDOW_TITLE.
inline constexpr const char* STOP_QUESTION = "An update is in progress. Stop it and close?";
inline constexpr const char* GAME_RUNNING_QUESTION =
    "Fernhollow is running.\n\nClose the game, then press Retry to finish updating.";
// The answers, where the program draws the questions itself (off Windows, the system's
// message box names them).
inline constexpr const char* YES_LABEL = "Yes";
inline constexpr const char* NO_LABEL = "No";
inline constexpr const char* RETRY_LABEL = "Retry";
inline constexpr const char* CANCEL_LABEL = "Cancel";

// A run without a display cannot ask: the game-running question becomes this feed line.
inline constexpr const char* GAME_RUNNING_HEADLESS = "Fernhollow is running: close it and run the updater again.";
// Standard error when there is no display and no --console (off Windows): the first when
// DISPLAY is not set, the second around the display's name.
inline constexpr const char* NO_DISPLAY_SET =
    "FNH_Updater: no display: DISPLAY is not set (use --console to update without a window)";
inline constexpr const char* CANNOT_OPEN_DISPLAY_BEFORE = "FNH_Updater: cannot open display \"";
inline constexpr const char* CANNOT_OPEN_DISPLAY_AFTER = "\" (use --console to update without a window)";

}  // namespace ui
