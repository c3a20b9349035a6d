#include "ui/window_fit.h"

#include <algorithm>

namespace ui {

namespace {

// Clamped at 0, since two negative overlaps would multiply into a positive area.
int64_t overlap(int64_t start, int64_t length, int64_t other_start, int64_t other_length) {
  return std::max<int64_t>(0, std::min(start + length, other_start + other_length) - std::max(start, other_start));
}

// How far apart two spans lie along one axis; 0 where they touch or overlap.
int64_t gap(int64_t start, int64_t length, int64_t other_start, int64_t other_length) {
  return std::max<int64_t>({0, other_start - (start + length), start - (other_start + other_length)});
}

int32_t fit_axis(int32_t position, int32_t size, int32_t start, int32_t length) {
  // Tested first: for a larger window the far-edge rule below would give a position before start.
  if (size >= length || position < start) return start;
  // 64 bits: a window dragged far off a large desktop must not wrap around.
  if (int64_t{position} + size > int64_t{start} + length) return start + length - size;
  return position;
}

}  // namespace

size_t monitor_for(const std::vector<ScreenArea>& monitors, const ScreenArea& area) {
  size_t best = 0;
  // Below any real area, so the first monitor is taken even when it shares nothing.
  int64_t best_shared = -1;
  int64_t best_distance = 0;
  for (size_t i = 0; i < monitors.size(); ++i) {
    const ScreenArea& m = monitors[i];
    const int64_t shared = overlap(area.x, area.width, m.x, m.width) * overlap(area.y, area.height, m.y, m.height);
    const int64_t dx = gap(area.x, area.width, m.x, m.width);
    const int64_t dy = gap(area.y, area.height, m.y, m.height);
    const int64_t distance = dx * dx + dy * dy;
    if (best_shared < 0 || shared > best_shared || (shared == 0 && best_shared == 0 && distance < best_distance)) {
      best = i;
      best_shared = shared;
      best_distance = distance;
    }
  }
  return best;
}

ScreenArea fit_in_work_area(const ScreenArea& wanted, const ScreenArea& work) {
  ScreenArea out = wanted;
  if (work.width <= 0 || work.height <= 0) return out;
  out.x = fit_axis(wanted.x, wanted.width, work.x, work.width);
  out.y = fit_axis(wanted.y, wanted.height, work.y, work.height);
  return out;
}

}  // namespace ui
