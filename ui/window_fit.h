#pragma once
// Where the window goes on the screen when its size changes with the display's scale: pure
// rules over rectangles in screen pixels, the same for both platforms' windows.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ui {

struct ScreenArea {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// The index of the monitor that holds the largest part of area; where none holds any of
// it, of the one nearest to it (the first of equals). monitors must not be empty. A 1 x 1
// area at the pointer gives the monitor under the pointer.
size_t monitor_for(const std::vector<ScreenArea>& monitors, const ScreenArea& area);

// Where a window of wanted's size goes near wanted's position so that it lies wholly inside
// work, the work area of its monitor: moved in along each axis by as little as it takes, not
// at all where it already lies inside. Along an axis where it is larger than the work area
// its top or left edge is the work area's, so the title band and the buttons' side stay
// reachable. An empty work area changes nothing.
ScreenArea fit_in_work_area(const ScreenArea& wanted, const ScreenArea& work);

}  // namespace ui
