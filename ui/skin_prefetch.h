#pragma once
// The skin files decoded ahead on a thread of their own. Decoding does not depend on the scale,
// so init_imaging starts it for every file at once: the first load_skin then only waits for
// each image and fits it, while the fonts and the window are made meanwhile. That is most of
// the start-up on every platform.
#include <cstdint>
#include <string>
#include <vector>

namespace ui {

// A skin file decoded to premultiplied BGRA at its stored size, before any fitting.
struct DecodedSkin {
  bool ok = false;
  std::vector<uint32_t> pixels;
  int32_t width = 0;
  int32_t height = 0;
};

// How the platform decodes one file; `thread_begin` and `thread_end` run on the decode thread
// around all its work (the per-thread set-up a decoder may need). Either may be null.
struct SkinDecoder {
  DecodedSkin (*decode)(const std::string& name) = nullptr;
  void (*thread_begin)() = nullptr;
  void (*thread_end)() = nullptr;
};

// Starts decoding the fourteen table files, BANNER and LOGO, in that order, on a new thread.
// Later calls do nothing. Without a thread every file is decoded when it is taken.
void start_skin_prefetch(const SkinDecoder& decoder);

// The decoded file: the prefetched one the first time it is asked for (waiting for it if need
// be), otherwise `decoder.decode` on the calling thread.
DecodedSkin take_skin(const std::string& name, const SkinDecoder& decoder);

}  // namespace ui
