/*
 * Opens the one X connection and answers questions about the display through it. open_display
 * fills the file-wide conn, and the queries read that struct, so they need a successful open
 * first; close_display resets it. Request errors land in last_error, where take_x_error collects
 * them after a sync, while a broken connection ends the process through the handlers here. Scale,
 * compositor, window manager and work area are asked of the server on each call, so the answers
 * follow changes at the cost of round trips.
 */
#include "ui/posix/x11_display.h"

#include <X11/Xatom.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace ui {

namespace x11 {

namespace {

Connection conn;
// Holds just the newest error: a second one overwrites the first, so a caller that needs to know
// whether one request failed has to sync and collect right after it.
int last_error = 0;

// The default handler ends the process on any error, and a window that vanished between
// two requests (another updater's, say) is not worth a player's run.
int record_error(Display*, XErrorEvent* event) {
  last_error = event->error_code;
  return 0;
}

void (*display_lost)() = nullptr;

// Xlib's own handler ends the process on the spot, with the worker in the middle of a file.
// Neither handler may return into Xlib, so the one set here shuts the program down itself.
int connection_broken(Display*) {
  // The handler is expected not to return. If none is set, _Exit ends the process without running
  // destructors or atexit functions, which might call Xlib on the dead connection.
  if (display_lost != nullptr) display_lost();
  std::_Exit(1);
}

void connection_broken_exit(Display* display, void*) { connection_broken(display); }

void intern_atoms(Connection& c) {
  std::string cm = "_NET_WM_CM_S" + std::to_string(c.screen);
  // The order here must match the out array below entry for entry, because the reply is copied by
  // index; a name added to one list and not the other would shift the atoms after it.
  const char* names[] = {"WM_PROTOCOLS",
                         "WM_DELETE_WINDOW",
                         "_NET_WM_PING",
                         "_NET_WM_NAME",
                         "UTF8_STRING",
                         "_NET_WM_ICON",
                         "_NET_WM_PID",
                         "_MOTIF_WM_HINTS",
                         "_NET_WM_MOVERESIZE",
                         "_NET_ACTIVE_WINDOW",
                         "_NET_SUPPORTED",
                         "_NET_SUPPORTING_WM_CHECK",
                         "_NET_WORKAREA",
                         "_NET_CURRENT_DESKTOP",
                         "RESOURCE_MANAGER",
                         "_NET_WM_WINDOW_TYPE",
                         "_NET_WM_WINDOW_TYPE_NORMAL",
                         cm.c_str()};
  constexpr int count = sizeof names / sizeof names[0];
  Atom values[count];
  XInternAtoms(c.display, const_cast<char**>(names), count, False, values);
  Atom* out[] = {&c.atoms.wm_protocols,
                 &c.atoms.wm_delete_window,
                 &c.atoms.net_wm_ping,
                 &c.atoms.net_wm_name,
                 &c.atoms.utf8_string,
                 &c.atoms.net_wm_icon,
                 &c.atoms.net_wm_pid,
                 &c.atoms.motif_wm_hints,
                 &c.atoms.net_wm_moveresize,
                 &c.atoms.net_active_window,
                 &c.atoms.net_supported,
                 &c.atoms.net_supporting_wm_check,
                 &c.atoms.net_workarea,
                 &c.atoms.net_current_desktop,
                 &c.atoms.resource_manager,
                 &c.atoms.net_wm_window_type,
                 &c.atoms.net_wm_window_type_normal,
                 &c.atoms.net_wm_cm};
  for (int i = 0; i < count; ++i) *out[i] = values[i];
}

// A whole property of 32-bit items (longs on the client side), empty when absent.
std::vector<long> long_property(Window window, Atom property, Atom type) {
  std::vector<long> values;
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(conn.display, window, property, 0, 1L << 20, False, type, &actual, &format, &count,
                         &after, &data) == Success &&
      data != nullptr) {
    // Format 32 data arrives as an array of C longs, 8 bytes each on 64-bit Linux, so the pointer
    // is read as long and not as int32_t. A property of another type yields zero items and leaves
    // the vector empty.
    if (format == 32) values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
    XFree(data);
  }
  return values;
}

// Follows the root's check property to a child window and accepts it only if that window's own
// property holds the same id. Asking a destroyed window raises an X error, so the error is synced
// and dropped here and the result is 0.
Window wm_check_window() {
  std::vector<long> root_check = long_property(conn.root, conn.atoms.net_supporting_wm_check, XA_WINDOW);
  if (root_check.empty()) return 0;
  const auto child = static_cast<Window>(root_check[0]);
  // A manager that died leaves the root's property behind; its own window names itself.
  std::vector<long> own = long_property(child, conn.atoms.net_supporting_wm_check, XA_WINDOW);
  XSync(conn.display, False);
  take_x_error();
  return !own.empty() && static_cast<Window>(own[0]) == child ? child : 0;
}

// Falls from XRandR to Xinerama to the whole screen, so the list has at least one entry and
// work_area_for can index it without a check for empty.
std::vector<Area> monitors() {
  std::vector<Area> out;
  int major = 0;
  int minor = 0;
  int event_base = 0;
  int error_base = 0;
  // XRRGetMonitors needs RandR 1.5, so version 1.4 is passed over while 1.5 and 2.0 qualify.
  if (XRRQueryExtension(conn.display, &event_base, &error_base) && XRRQueryVersion(conn.display, &major, &minor) &&
      (major > 1 || (major == 1 && minor >= 5))) {
    int n = 0;
    XRRMonitorInfo* list = XRRGetMonitors(conn.display, conn.root, True, &n);
    for (int i = 0; list != nullptr && i < n; ++i) out.push_back({list[i].x, list[i].y, list[i].width, list[i].height});
    if (list != nullptr) XRRFreeMonitors(list);
  }
  if (out.empty() && XineramaIsActive(conn.display)) {
    int n = 0;
    XineramaScreenInfo* list = XineramaQueryScreens(conn.display, &n);
    for (int i = 0; list != nullptr && i < n; ++i)
      out.push_back({list[i].x_org, list[i].y_org, list[i].width, list[i].height});
    if (list != nullptr) XFree(list);
  }
  if (out.empty())
    out.push_back({0, 0, DisplayWidth(conn.display, conn.screen), DisplayHeight(conn.display, conn.screen)});
  return out;
}

}  // namespace

Connection& connection() { return conn; }

std::string display_name() {
  const char* name = std::getenv("DISPLAY");
  return name ? name : "";
}

void on_display_lost(void (*handler)()) { display_lost = handler; }

int take_x_error() {
  int e = last_error;
  last_error = 0;
  return e;
}

bool open_display() {
  if (conn.display != nullptr) return true;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XSetErrorHandler(record_error);
  XSetIOErrorHandler(connection_broken);
  XSetIOErrorExitHandler(display, connection_broken_exit, nullptr);
  conn.display = display;
  conn.screen = DefaultScreen(display);
  conn.root = RootWindow(display, conn.screen);
  XVisualInfo info{};
  if (!XMatchVisualInfo(display, conn.screen, 32, TrueColor, &info)) {
    // conn already holds the display, so close_display can undo the half-finished open; the
    // colormap is still 0 and is skipped.
    close_display();
    return false;
  }
  conn.visual = info.visual;
  conn.colormap = XCreateColormap(display, conn.root, conn.visual, AllocNone);
  int shm_major = 0;
  int shm_minor = 0;
  Bool pixmaps = False;
  conn.has_shm = XShmQueryVersion(display, &shm_major, &shm_minor, &pixmaps);
  int shape_event = 0;
  int shape_error = 0;
  int shape_major = 0;
  int shape_minor = 0;
  conn.has_shape = XShapeQueryExtension(display, &shape_event, &shape_error) &&
                   XShapeQueryVersion(display, &shape_major, &shape_minor);
  conn.has_input_shape = conn.has_shape && (shape_major > 1 || (shape_major == 1 && shape_minor >= 1));
  intern_atoms(conn);
  XrmInitialize();
  return true;
}

void close_display() {
  if (conn.display == nullptr) return;
  if (conn.colormap != 0) XFreeColormap(conn.display, conn.colormap);
  XCloseDisplay(conn.display);
  conn = Connection{};
}

// Reads the property as text, parses it into a temporary resource database and looks up one entry:
// a line "Xft.dpi: 144" gives 144.0. Text that is not a number parses as 0 and falls back to 96,
// as do zero and negative values.
double resource_dpi() {
  // The property itself, not XResourceManagerString: that is the copy taken at connection
  // time, and the scale has to follow later changes.
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  double dpi = 0;
  if (XGetWindowProperty(conn.display, RootWindow(conn.display, 0), conn.atoms.resource_manager, 0, 1L << 20, False,
                         XA_STRING, &actual, &format, &count, &after, &data) == Success &&
      data != nullptr) {
    if (format == 8) {
      std::string text(reinterpret_cast<char*>(data), count);
      XrmDatabase db = XrmGetStringDatabase(text.c_str());
      char* type = nullptr;
      XrmValue value{};
      if (db != nullptr && XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr)
        dpi = std::strtod(value.addr, nullptr);
      // value.addr points into the database, so the number is parsed before this frees it.
      if (db != nullptr) XrmDestroyDatabase(db);
    }
    XFree(data);
  }
  return dpi > 0 ? dpi : 96.0;
}

bool compositor_running() { return XGetSelectionOwner(conn.display, conn.atoms.net_wm_cm) != 0; }

// The check window comes first because _NET_SUPPORTED, like the check property, can outlive the
// manager that wrote it.
bool wm_supports(Atom hint) {
  if (wm_check_window() == 0) return false;
  std::vector<long> list = long_property(conn.root, conn.atoms.net_supported, XA_ATOM);
  return std::find(list.begin(), list.end(), static_cast<long>(hint)) != list.end();
}

Area work_area_under_pointer() {
  Window root_return = 0;
  Window child = 0;
  int px = 0;
  int py = 0;
  int wx = 0;
  int wy = 0;
  unsigned int mask = 0;
  XQueryPointer(conn.display, conn.root, &root_return, &child, &px, &py, &wx, &wy, &mask);
  return work_area_for({px, py, 1, 1});
}

// Intersects the chosen monitor with the work area as left, top, right and bottom edges. For a
// 1920x1080 monitor at x 1920 and a work area of {0, 0, 3840, 1040}, the result is {1920, 0, 1920,
// 1040}.
Area work_area_for(const Area& area) {
  const std::vector<Area> list = monitors();
  const Area best = list[monitor_for(list, area)];

  std::vector<long> work = long_property(conn.root, conn.atoms.net_workarea, XA_CARDINAL);
  std::vector<long> desktop = long_property(conn.root, conn.atoms.net_current_desktop, XA_CARDINAL);
  size_t index = desktop.empty() ? 0 : static_cast<size_t>(desktop[0]);
  // _NET_WORKAREA holds four numbers per desktop, counted from 0: desktop 2 needs 12 values, and a
  // shorter list falls back to the first desktop's four.
  if (work.size() < (index + 1) * 4) index = 0;
  if (work.size() < 4 || wm_check_window() == 0) return best;
  // The work area spans every monitor; this monitor's share of it is where the window goes.
  const long left = std::max<long>(best.x, work[index * 4]);
  const long top = std::max<long>(best.y, work[index * 4 + 1]);
  const long right = std::min<long>(best.x + best.width, work[index * 4] + work[index * 4 + 2]);
  const long bottom = std::min<long>(best.y + best.height, work[index * 4 + 1] + work[index * 4 + 3]);
  // Without an overlap the size would be zero or negative, so the whole monitor is used.
  if (right <= left || bottom <= top) return best;
  return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left), static_cast<int>(bottom - top)};
}

}  // namespace x11

}  // namespace ui
