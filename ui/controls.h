#pragma once
// The window's elements: hit testing, hover, press and the buttons' rules.
#include <cstdint>

#include "ui/layout.h"
#include "ui/snapshot.h"

namespace ui {

struct UiState;

// The clickable elements, numbered like the last four rectangles of Layout.
enum HitTarget : int32_t {
  NoTarget = -1,
  CheckButton = 0,
  ActionButton = 1,
  CloseBox = 2,
  MinimiseBox = 3,
};

// Whether an element takes clicks: Check for Updates outside a run, the action button outside
// a run once the game can be launched, or always in a development folder (where it closes),
// the two glyphs always. The one rule for painting, the cursor and the commands.
bool button_enabled(HitTarget target, const UiSnapshot& snap, bool dev_folder);

// The element at a client point, whether it is enabled or not.
HitTarget hit_test(const UiState& ui, int32_t x, int32_t y);
// The title band and the banner, outside the elements: pressing there moves the window.
bool in_drag_area(const UiState& ui, int32_t x, int32_t y);
// Over an enabled button and over the two glyphs.
bool wants_hand_cursor(const UiState& ui, int32_t x, int32_t y);

// The pointer rules. Every change of ui.hover or ui.pressed asks for a repaint.
void pointer_moved(UiState& ui, int32_t x, int32_t y);
void pointer_left(UiState& ui);
void pointer_pressed(UiState& ui, int32_t x, int32_t y);
// Ends the press; answers the element clicked (pressed and released on the same one), else
// NoTarget.
HitTarget pointer_released(UiState& ui, int32_t x, int32_t y);

// One wheel notch: +1 shows older lines, -1 newer ones. The upper limit is applied by the
// next paint.
void scroll_feed(UiState& ui, int32_t direction);

// The display scale changed: the skin is loaded at the new scale, and the window's new size
// follows from it alone.
WindowSize rescale(UiState& ui, double scale);

}  // namespace ui
