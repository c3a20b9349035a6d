// The painted surface as a PNG file, for the tests' artefacts.
#include <algorithm>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBIW_WINDOWS_UTF8
#include <stb_image_write.h>

#include "ui/ui_platform.h"

namespace ui {

// Unpacks each word, alpha in the top byte, into R, G, B, A bytes; a surface without pixels or
// area writes nothing.
bool write_surface_png(const Surface& surface, const std::string& path) {
  if (surface.pixels == nullptr || surface.width < 1 || surface.height < 1) return false;
  const size_t count = static_cast<size_t>(surface.width) * static_cast<size_t>(surface.height);
  std::vector<unsigned char> rgba(count * 4);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t p = surface.pixels[i];
    const uint32_t a = p >> 24;
    // Divides the alpha back out, with a / 2 rounding to nearest: c = 64 at a = 128 gives (16320 +
    // 64) / 128 = 128. Zero alpha yields 0 instead of a division by zero, and the cap keeps a
    // channel larger than its alpha within a byte.
    auto straight = [a](uint32_t c) {
      return a == 0 ? 0u : std::min<uint32_t>(255, (c * 255 + a / 2) / a);
    };
    rgba[i * 4 + 0] = static_cast<unsigned char>(straight((p >> 16) & 0xFF));
    rgba[i * 4 + 1] = static_cast<unsigned char>(straight((p >> 8) & 0xFF));
    rgba[i * 4 + 2] = static_cast<unsigned char>(straight(p & 0xFF));
    rgba[i * 4 + 3] = static_cast<unsigned char>(a);
  }
  return stbi_write_png(path.c_str(), surface.width, surface.height, 4, rgba.data(),
                        surface.width * 4) != 0;
}

}  // namespace ui
