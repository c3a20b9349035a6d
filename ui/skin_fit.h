#pragma once
// Scaling the skin's sizes and images to a display scale.
#include <cstdint>
#include <vector>

#include "ui/skin.h"

namespace ui {

// max(1, lround(stored * factor)). std::round rounds halves away from zero like lround but
// stays in double, where lround would overflow a 32-bit long; the upper bound only keeps the
// size arithmetic in range, no display scale comes near it.
int32_t decoded_side(int64_t stored, double factor);

// Takes a decoded image (premultiplied BGRA words, sw x sh) to the size load_skin_image
// promises: width x height when both are at least 1, otherwise the stored size times the
// factor. Resampling is cubic (Catmull-Rom) with area averaging as the fallback; every colour
// is then clamped to its alpha. The empty image when resampling fails.
SkinImage fit_skin_image(std::vector<uint32_t> pixels, int32_t sw, int32_t sh, double factor, int32_t width,
                         int32_t height);

}  // namespace ui
