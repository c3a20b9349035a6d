#include "ui/controls.h"

#include <algorithm>

#include "core/options.h"
#include "core/shared_state.h"
#include "ui/paint.h"
#include "ui/skin.h"

HitTarget hover_target = NoTarget;
HitTarget pressed_target = NoTarget;

namespace {

bool contains(const Rect& r, int32_t x, int32_t y) { return r.left <= x && x < r.right && r.top <= y && y < r.bottom; }

}  // namespace

HitTarget hit_test(int32_t x, int32_t y) {
  const Layout l = compute_layout();
  const Rect* targets[] = {&l.check_button, &l.action_button, &l.close_box, &l.minimise_box};
  for (int32_t i = 0; i < 4; ++i)
    if (contains(*targets[i], x, y)) return static_cast<HitTarget>(i);
  return NoTarget;
}

bool in_drag_area(int32_t x, int32_t y) {
  if (hit_test(x, y) != NoTarget) return false;
  const Layout l = compute_layout();
  return contains(l.title_band, x, y) || contains(l.banner, x, y);
}

bool wants_hand_cursor(int32_t x, int32_t y) {
  const HitTarget target = hit_test(x, y);
  if (target == NoTarget) return false;
  if (target == CloseBox || target == MinimiseBox) return true;
  const UiSnapshot snap = take_snapshot();
  if (target == CheckButton) return !snap.running;
  return !snap.running && (snap.launch_ready || dev_folder);
}

void pointer_moved(int32_t x, int32_t y) {
  const HitTarget target = hit_test(x, y);
  if (target == hover_target) return;
  hover_target = target;
  notify_ui();
}

void pointer_left() {
  if (hover_target == NoTarget) return;
  hover_target = NoTarget;
  notify_ui();
}

void pointer_pressed(int32_t x, int32_t y) {
  pressed_target = hit_test(x, y);
  if (pressed_target != NoTarget) notify_ui();
}

HitTarget pointer_released(int32_t x, int32_t y) {
  const HitTarget target = hit_test(x, y);
  const HitTarget pressed = pressed_target;
  pressed_target = NoTarget;
  notify_ui();
  return target != NoTarget && target == pressed ? target : NoTarget;
}

void scroll_feed(int32_t direction) {
  feed_scroll = std::max(0, feed_scroll + 3 * direction);
  notify_ui();
}

WindowSize rescale(double scale) {
  load_skin(scale);
  return window_size();
}
