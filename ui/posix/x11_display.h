#pragma once
// The X server connection the window lives on, and what the program asks of the display as
// a whole: the ARGB visual, the extensions, the scale from the X resources, the monitor
// under the pointer and whether a compositing or window manager is at work. UI thread only.
#include <X11/Xlib.h>

#include <string>

#include "ui/window_fit.h"

namespace ui {

namespace x11 {

struct Atoms {
  Atom wm_protocols, wm_delete_window, net_wm_ping, net_wm_name, utf8_string, net_wm_icon,
      net_wm_pid, motif_wm_hints, net_wm_moveresize, net_active_window, net_supported,
      net_supporting_wm_check, net_workarea, net_current_desktop, resource_manager,
      net_wm_window_type, net_wm_window_type_normal, net_wm_cm;
};

struct Connection {
  Display* display = nullptr;
  int screen = 0;
  Window root = 0;
  Visual* visual = nullptr;  // depth 32 TrueColor: takes premultiplied BGRA words unchanged
  Colormap colormap = 0;
  bool has_shm = false;
  bool has_shape = false;
  bool has_input_shape = false;  // Shape 1.1
  Atoms atoms{};
};

// The connection once open_display succeeded, else display is null.
Connection& connection();

// Opens the display named by $DISPLAY; false when there is none or it has no depth-32
// TrueColor visual. Afterwards X errors are recorded instead of ending the process.
bool open_display();
void close_display();
// What runs when the connection to the X server breaks, instead of Xlib ending the process;
// it must not return. Without one the process ends with code 1.
void on_display_lost(void (*handler)());
// The display that open_display tried, for a message ("" when $DISPLAY is unset).
std::string display_name();

// The error code of the X error that the last sync saw, and clears it (0 when none).
int take_x_error();

// Xft.dpi from the X resources on the root window, 96 when absent or not a positive number.
double resource_dpi();

// No manager owns _NET_WM_CM_S<screen>: per-pixel alpha is not shown and the window has to be
// shaped to its frame instead.
bool compositor_running();

// A window manager that keeps the EWMH check window and lists `hint` in _NET_SUPPORTED.
bool wm_supports(Atom hint);

using Area = ScreenArea;

// The work area of the monitor that contains the pointer (or the nearest one): the monitor
// (XRandR, else Xinerama, else the screen) cut to _NET_WORKAREA where the window manager
// gives one.
Area work_area_under_pointer();
// The same for the monitor that holds the largest part of the area (monitor_for).
Area work_area_for(const Area& area);

}  // namespace x11

}  // namespace ui
