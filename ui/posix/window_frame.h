#pragma once
// Showing a painted surface in the X11 window, with the open questions over it.
#include "plat/window_channel.h"
#include "ui/draw.h"

namespace ui {

// Hands a painted surface to the window: the open questions are drawn over it, then it is
// shown. The surface must stay alive until the next frame (exposes show it again). Nothing
// happens for a window that is not the X11 one or is gone.
void show_frame(plat::WindowHandle window, const Surface& surface);

}  // namespace ui
