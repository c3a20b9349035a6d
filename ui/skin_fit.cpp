#include "ui/skin_fit.h"

#include <algorithm>
#include <cmath>

#include <stb_image_resize.h>

namespace ui {

namespace {

bool resample_with(const std::vector<uint32_t>& source, int32_t sw, int32_t sh, std::vector<uint32_t>& target,
                   int32_t tw, int32_t th, stbir_filter filter) {
  // The pixels are already premultiplied, so channels are filtered independently.
  return stbir_resize_uint8_generic(reinterpret_cast<const unsigned char*>(source.data()), sw, sh, sw * 4,
                                    reinterpret_cast<unsigned char*>(target.data()), tw, th, tw * 4, 4, 3,
                                    STBIR_FLAG_ALPHA_PREMULTIPLIED, STBIR_EDGE_CLAMP, filter,
                                    STBIR_COLORSPACE_LINEAR, nullptr) != 0;
}

// Ringing of the cubic filter can push a colour above its alpha; blending adds channels
// without saturation and relies on it not.
void clamp_to_alpha(std::vector<uint32_t>& pixels) {
  for (uint32_t& p : pixels) {
    const uint32_t a = p >> 24;
    const uint32_t r = std::min((p >> 16) & 0xFF, a);
    const uint32_t g = std::min((p >> 8) & 0xFF, a);
    const uint32_t b = std::min(p & 0xFF, a);
    p = (a << 24) | (r << 16) | (g << 8) | b;
  }
}

}  // namespace

int32_t decoded_side(int64_t stored, double factor) {
  const double v = std::round(static_cast<double>(stored) * factor);
  if (!(v >= 1.0)) return 1;  // also a factor that is not a number
  if (v > 65536.0) return 65536;
  return static_cast<int32_t>(v);
}

SkinImage fit_skin_image(std::vector<uint32_t> pixels, int32_t sw, int32_t sh, double factor, int32_t width,
                         int32_t height) {
  int32_t tw = width;
  int32_t th = height;
  if (width < 1 || height < 1) {
    tw = decoded_side(sw, factor);
    th = decoded_side(sh, factor);
  }
  if (tw != sw || th != sh) {
    std::vector<uint32_t> resized(static_cast<size_t>(tw) * static_cast<size_t>(th));
    if (!resample_with(pixels, sw, sh, resized, tw, th, STBIR_FILTER_CATMULLROM) &&
        !resample_with(pixels, sw, sh, resized, tw, th, STBIR_FILTER_BOX))
      return SkinImage{};
    pixels.swap(resized);
  }
  clamp_to_alpha(pixels);
  SkinImage image;
  image.width = tw;
  image.height = th;
  image.pixels = std::move(pixels);
  return image;
}

}  // namespace ui
