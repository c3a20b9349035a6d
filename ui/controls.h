#pragma once
#include <cstdint>

#include "ui/layout.h"

// The clickable elements, numbered like the last four rectangles of Layout.
enum HitTarget : int32_t {
  NoTarget = -1,
  CheckButton = 0,
  ActionButton = 1,
  CloseBox = 2,
  MinimiseBox = 3,
};

// The element under the pointer, and the one the left button went down on until it comes up.
extern HitTarget hover_target;
extern HitTarget pressed_target;

// The element at a client point, whether it is enabled or not.
HitTarget hit_test(int32_t x, int32_t y);
// The title band and the banner, outside the elements: pressing there moves the window.
bool in_drag_area(int32_t x, int32_t y);
// Over an enabled button and over the two glyphs.
bool wants_hand_cursor(int32_t x, int32_t y);

// The pointer rules. Every change of hover_target or pressed_target asks for a repaint.
void pointer_moved(int32_t x, int32_t y);
void pointer_left();
void pointer_pressed(int32_t x, int32_t y);
// Ends the press; answers the element clicked (pressed and released on the same one), else
// NoTarget.
HitTarget pointer_released(int32_t x, int32_t y);

// One wheel notch: +1 shows older lines, -1 newer ones. The upper limit is applied by the
// next paint.
void scroll_feed(int32_t direction);

// The display scale changed: the skin is loaded at the new scale, and the window's new size
// follows from it alone.
WindowSize rescale(double scale);
