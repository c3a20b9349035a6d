// Skin images: the files of res/skin are compiled into the program (skin_data.cpp, generated at
// build time); stb_image decodes them, ahead of time on the prefetch thread (ui/skin_prefetch.h).
#include <stb_image.h>

#include <cstddef>
#include <string>
#include <vector>

#include "ui/skin.h"
#include "ui/skin_fit.h"
#include "ui/skin_prefetch.h"
#include "ui/ui_platform.h"

namespace ui {

bool embedded_skin_file(const char* name, const unsigned char** data, std::size_t* size);

namespace {

DecodedSkin decode(const std::string& name);

constexpr SkinDecoder DECODER{decode, nullptr, nullptr};

}  // namespace

void init_imaging() {
  start_skin_prefetch(DECODER);
}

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

namespace {

DecodedSkin decode(const std::string& name) {
  DecodedSkin out;
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  if (!embedded_skin_file(name.c_str(), &data, &size) || size > static_cast<std::size_t>(INT32_MAX)) return out;
  int channels = 0;
  unsigned char* rgba = stbi_load_from_memory(data, static_cast<int>(size), &out.width, &out.height, &channels, 4);
  if (rgba == nullptr) return out;
  out.pixels = premultiply(rgba, static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
  stbi_image_free(rgba);
  out.ok = true;
  return out;
}

}  // namespace

SkinImage load_skin_image(const std::string& name, double factor, int32_t width, int32_t height) {
  DecodedSkin image = take_skin(name, DECODER);
  if (!image.ok) return SkinImage{};
  return fit_skin_image(std::move(image.pixels), image.width, image.height, factor, width, height);
}

}  // namespace ui
