#pragma once
// The one top-level window: borderless, depth 32, showing the painted surface as it is (with a
// compositing manager) or shaped to the frame (without one). UI thread only; the connection
// (x11_display.h) must be open.
#include <X11/Xlib.h>

#include <cstdint>
#include <string>

#include "ui/draw.h"

namespace ui {

namespace x11 {

// Creates the window unmapped at (x, y) with its name, class, icon, protocols and fixed
// size; false when the server refuses.
bool create_window(int x, int y, int width, int height);
void destroy_window();
Window window_id();

// Maps the window; pixels reach the screen from the first expose on.
void show_window();
void iconify_window();
// WM_NAME and _NET_WM_NAME.
void set_title(const std::string& title);
void move_resize_window(int x, int y, int width, int height);
// The window's top-left corner on the root window.
void window_position(int& x, int& y);

// Shows these pixels (premultiplied BGRA, the surface's size) and keeps them for exposes:
// the surface must stay alive until the next push. Through shared memory where the server
// allows it, else XPutImage.
void push_surface(const Surface& surface);
// Pushes the last surface again (after an expose).
void repush_surface();
void set_mapped(bool mapped);

void set_hand_cursor(bool hand);

// Lets the window manager move the window with the pointer (_NET_WM_MOVERESIZE); where none
// answers that, returns false and the caller moves it with move_drag.
bool start_wm_drag(int root_x, int root_y);

// Asks the window manager to activate another top-level window, and raises and focuses it
// directly where no manager answers; false when the window does not exist.
bool activate_window(Window other);
// The WM_CLASS class of a window ("" when it has none or does not exist).
std::string window_class(Window other);

}  // namespace x11

}  // namespace ui
