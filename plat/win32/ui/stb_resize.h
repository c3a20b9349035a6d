#pragma once
#include <cstdint>

namespace plat {

// Resamples premultiplied BGRA words (stride = width * 4) with a cubic (Catmull-Rom) filter,
// falling back to area averaging (box); false when both fail.
bool resample_premultiplied(const uint32_t* source, int32_t sw, int32_t sh, uint32_t* target,
                            int32_t tw, int32_t th);

}  // namespace plat
