// Skin images: the files of res/skin are compiled into the program (skin_data.cpp, generated at
// build time); stb_image decodes them and stb_image_resize resamples them.
#include <stb_image.h>
#include <stb_image_resize.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "ui/ui_platform.h"

bool embedded_skin_file(const char* name, const unsigned char** data, std::size_t* size);

void init_imaging() {}

// RGBA bytes as decoded to premultiplied BGRA words; t / 255 rounded like the compositor does.
static std::vector<uint32_t> premultiply(const unsigned char* rgba, size_t count) {
  std::vector<uint32_t> out(count);
  for (size_t i = 0; i < count; ++i) {
    const unsigned char* p = rgba + i * 4;
    const uint32_t a = p[3];
    auto mul = [a](uint32_t c) {
      const uint32_t t = c * a;
      return (t + (t >> 8) + 128) >> 8;
    };
    out[i] = (a << 24) | (mul(p[0]) << 16) | (mul(p[1]) << 8) | mul(p[2]);
  }
  return out;
}

static bool resample(const std::vector<uint32_t>& in, int sw, int sh, std::vector<uint32_t>& out, int tw,
                     int th) {
  out.assign(static_cast<size_t>(tw) * static_cast<size_t>(th), 0);
  const auto* src = reinterpret_cast<const unsigned char*>(in.data());
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  for (stbir_filter filter : {STBIR_FILTER_CATMULLROM, STBIR_FILTER_BOX}) {
    if (stbir_resize_uint8_generic(src, sw, sh, sw * 4, dst, tw, th, tw * 4, 4, 3, STBIR_FLAG_ALPHA_PREMULTIPLIED,
                                   STBIR_EDGE_CLAMP, filter, STBIR_COLORSPACE_LINEAR, nullptr))
      return true;
  }
  return false;
}

// Ringing of the cubic filter can push a colour above its alpha; blending relies on it not.
static void clamp_to_alpha(std::vector<uint32_t>& pixels) {
  for (uint32_t& p : pixels) {
    const uint32_t a = p >> 24;
    const uint32_t r = std::min((p >> 16) & 0xFF, a);
    const uint32_t g = std::min((p >> 8) & 0xFF, a);
    const uint32_t b = std::min(p & 0xFF, a);
    p = (a << 24) | (r << 16) | (g << 8) | b;
  }
}

static int32_t scaled_side(int stored, double factor) {
  const double v = std::lround(stored * factor);
  return static_cast<int32_t>(std::clamp(v, 1.0, 65536.0));
}

SkinImage load_skin_image(const std::string& name, double factor, int32_t width, int32_t height) {
  SkinImage image;
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  if (!embedded_skin_file(name.c_str(), &data, &size) || size > static_cast<std::size_t>(INT32_MAX)) return image;

  int sw = 0;
  int sh = 0;
  int channels = 0;
  unsigned char* rgba = stbi_load_from_memory(data, static_cast<int>(size), &sw, &sh, &channels, 4);
  if (rgba == nullptr) return image;
  std::vector<uint32_t> pixels = premultiply(rgba, static_cast<size_t>(sw) * static_cast<size_t>(sh));
  stbi_image_free(rgba);

  int32_t tw = width;
  int32_t th = height;
  if (width < 1 || height < 1) {
    tw = scaled_side(sw, factor);
    th = scaled_side(sh, factor);
  }
  if (tw != sw || th != sh) {
    std::vector<uint32_t> resized;
    if (!resample(pixels, sw, sh, resized, tw, th)) return image;
    pixels.swap(resized);
  }
  clamp_to_alpha(pixels);
  image.width = tw;
  image.height = th;
  image.pixels = std::move(pixels);
  return image;
}
