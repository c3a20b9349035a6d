// Skin images: the files of res/skin are compiled into the program (skin_data.cpp, generated at
// build time); stb_image decodes them. Decoding does not depend on the scale, so init_imaging
// starts it for every image on a thread of its own: the first load_skin then only waits for
// each one and fits it, while the fonts are made meanwhile. That is most of the start-up.
#include <stb_image.h>

#include <cstddef>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "ui/skin.h"
#include "ui/skin_fit.h"
#include "ui/ui_platform.h"

bool embedded_skin_file(const char* name, const unsigned char** data, std::size_t* size);

namespace {

struct Decoded {
  bool ok = false;
  std::vector<uint32_t> pixels;
  int width = 0;
  int height = 0;
};

Decoded decode(const std::string& name);

// Each decoded image is taken once, by the first load_skin; later loads decode again.
struct Prefetch {
  std::mutex mutex;
  std::map<std::string, std::future<Decoded>> pending;
  std::thread thread;
  ~Prefetch() {
    if (thread.joinable()) thread.join();
  }
};

Prefetch prefetch;

void start_prefetch() {
  std::vector<std::string> names;
  for (const SkinEntry& entry : skin_table) names.push_back(entry.name);
  names.push_back("BANNER");
  names.push_back("LOGO");
  auto promises = std::make_shared<std::vector<std::promise<Decoded>>>(names.size());
  {
    std::lock_guard<std::mutex> lock(prefetch.mutex);
    for (size_t i = 0; i < names.size(); ++i) prefetch.pending[names[i]] = (*promises)[i].get_future();
  }
  try {
    prefetch.thread = std::thread([names, promises] {
      for (size_t i = 0; i < names.size(); ++i) (*promises)[i].set_value(decode(names[i]));
    });
  } catch (const std::system_error&) {
    // Without the thread every image is decoded when it is asked for.
    std::lock_guard<std::mutex> lock(prefetch.mutex);
    prefetch.pending.clear();
  }
}

Decoded take(const std::string& name) {
  std::future<Decoded> future;
  {
    std::lock_guard<std::mutex> lock(prefetch.mutex);
    auto it = prefetch.pending.find(name);
    if (it != prefetch.pending.end()) {
      future = std::move(it->second);
      prefetch.pending.erase(it);
    }
  }
  return future.valid() ? future.get() : decode(name);
}

}  // namespace

void init_imaging() {
  static std::once_flag once;
  std::call_once(once, start_prefetch);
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

Decoded decode(const std::string& name) {
  Decoded out;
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
  Decoded image = take(name);
  if (!image.ok) return SkinImage{};
  return fit_skin_image(std::move(image.pixels), image.width, image.height, factor, width, height);
}
