#pragma once
#include <cstdint>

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
