// The presentation surface. The X11 window takes these pixels unchanged (a depth-32 visual reads
// premultiplied BGRA); without a window, present only paints.
#include <stb_image_write.h>

#include <vector>

#include "ui/layout.h"
#include "ui/paint.h"
#include "ui/posix/window_frame.h"
#include "ui/ui_platform.h"
#include "ui/ui_state.h"

namespace ui {

namespace {

// Backs `surface`, whose pointer goes stale if this vector is resized alone; presentation_surface
// changes the two together.
std::vector<uint32_t> surface_pixels;
Surface surface;

}  // namespace

// The same size gives back the same pixels with their old contents. Another size frees them, so a
// Surface from an earlier call must not be used after that.
Surface presentation_surface(int32_t width, int32_t height) {
  if (surface.pixels != nullptr && surface.width == width && surface.height == height) return surface;
  // Emptied before the buffer is released, so an allocation that throws leaves no pointer to freed
  // pixels.
  surface = {};
  surface_pixels.clear();
  surface_pixels.shrink_to_fit();
  if (width <= 0 || height <= 0) return surface;
  surface_pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  surface = {width, height, surface_pixels.data()};
  return surface;
}

bool write_surface_png(const Surface& image, const std::string& path) {
  if (image.pixels == nullptr || image.width <= 0 || image.height <= 0) return false;
  std::vector<unsigned char> rgba(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4);
  for (size_t i = 0; i < rgba.size() / 4; ++i) {
    const uint32_t p = image.pixels[i];
    const uint32_t a = p >> 24;
    // PNG stores colours not multiplied by alpha, so this divides it out, rounding to nearest: 64
    // at alpha 128 gives (16320 + 64) / 128 = 128. Alpha 0 would divide by zero and becomes black.
    auto straight = [a](uint32_t c) -> unsigned char {
      if (a == 0) return 0;
      const uint32_t v = (c * 255 + a / 2) / a;
      return static_cast<unsigned char>(v > 255 ? 255 : v);
    };
    rgba[i * 4 + 0] = straight((p >> 16) & 0xFF);
    rgba[i * 4 + 1] = straight((p >> 8) & 0xFF);
    rgba[i * 4 + 2] = straight(p & 0xFF);
    rgba[i * 4 + 3] = static_cast<unsigned char>(a);
  }
  return stbi_write_png(path.c_str(), image.width, image.height, 4, rgba.data(), image.width * 4) != 0;
}

void present(plat::WindowHandle window, UiState& ui) {
  const WindowSize size = window_size(ui.skin.scale);
  const Surface target = ui::presentation_surface(size.width, size.height);
  if (target.pixels == nullptr) return;
  paint_window(ui, target.pixels, target.width, target.height);
  ui::show_frame(window, target);
}

}  // namespace ui
