/*
 * Turns pointer positions into changes of ui.hover and ui.pressed, wheel notches into
 * ui.feed_scroll, and asks for repaints through core::notify_ui. Hit testing computes the layout
 * from the skin's scale on each call, so no stored rectangles go stale after rescale.
 */
#include "ui/controls.h"

#include <algorithm>

#include "core/shared_state.h"
#include "ui/snapshot.h"
#include "ui/skin.h"
#include "ui/ui_state.h"

namespace ui {

namespace {

// Right and bottom are exclusive, so a point on the border of two touching rectangles belongs to
// only one of them.
bool contains(const Rect& r, int32_t x, int32_t y) { return r.left <= x && x < r.right && r.top <= y && y < r.bottom; }

}  // namespace

bool button_enabled(HitTarget target, const UiSnapshot& snap, bool dev_folder) {
  switch (target) {
    case CheckButton:
      return !snap.running;
    case ActionButton:
      return !snap.running && (snap.launch_ready || dev_folder);
    case CloseBox:
    case MinimiseBox:
      return true;
    case NoTarget:
      break;
  }
  return false;
}

HitTarget hit_test(const UiState& ui, int32_t x, int32_t y) {
  const Layout l = compute_layout(ui.skin.scale);
  // The order must match the values of HitTarget, because the index is cast to it.
  const Rect* targets[] = {&l.check_button, &l.action_button, &l.close_box, &l.minimise_box};
  for (int32_t i = 0; i < 4; ++i)
    if (contains(*targets[i], x, y)) return static_cast<HitTarget>(i);
  return NoTarget;
}

bool in_drag_area(const UiState& ui, int32_t x, int32_t y) {
  if (hit_test(ui, x, y) != NoTarget) return false;
  const Layout l = compute_layout(ui.skin.scale);
  return contains(l.title_band, x, y) || contains(l.banner, x, y);
}

bool wants_hand_cursor(const UiState& ui, int32_t x, int32_t y) {
  const HitTarget target = hit_test(ui, x, y);
  if (target == NoTarget) return false;
  if (target == CloseBox || target == MinimiseBox) return true;
  return button_enabled(target, take_snapshot(), ui.dev_folder);
}

void pointer_moved(UiState& ui, int32_t x, int32_t y) {
  const HitTarget target = hit_test(ui, x, y);
  if (target == ui.hover) return;
  ui.hover = target;
  core::notify_ui();
}

void pointer_left(UiState& ui) {
  if (ui.hover == NoTarget) return;
  ui.hover = NoTarget;
  core::notify_ui();
}

void pointer_pressed(UiState& ui, int32_t x, int32_t y) {
  // Set for a disabled element too, and a press on empty space clears an old one. The caller has
  // to apply button_enabled to the click.
  ui.pressed = hit_test(ui, x, y);
  if (ui.pressed != NoTarget) core::notify_ui();
}

HitTarget pointer_released(UiState& ui, int32_t x, int32_t y) {
  const HitTarget target = hit_test(ui, x, y);
  // Copied before the field is cleared, since the comparison below still needs it.
  const HitTarget pressed = ui.pressed;
  ui.pressed = NoTarget;
  core::notify_ui();
  return target != NoTarget && target == pressed ? target : NoTarget;
}

void scroll_feed(UiState& ui, int32_t direction) {
  // Three lines a notch, stopping at the newest: from 2, a step of -1 gives max(0, -1) = 0.
  ui.feed_scroll = std::max(0, ui.feed_scroll + 3 * direction);
  core::notify_ui();
}

WindowSize rescale(UiState& ui, double scale) {
  load_skin(ui.skin, scale);
  // Must follow load_skin, as the size is taken from the skin's scale.
  return window_size(ui.skin.scale);
}

}  // namespace ui
