#pragma once
// The X11 window's record in the instance lock file, for a second start to raise it.

namespace ui {

// Records the window of this updater in the lock file it holds, so that a second start on
// the same game folder can bring exactly this window forward. Nothing without a held lock.
void note_instance_window(unsigned long window);

}  // namespace ui
