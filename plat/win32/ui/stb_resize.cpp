/*
 * Compiles stb_image_resize privately into this file, its functions static, and resamples 32-bit
 * pixels with it.
 */
#include "plat/win32/ui/stb_resize.h"

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb_image_resize.h>

namespace plat {

// Strides are in bytes, four per pixel, and alpha is channel 3, the last byte of a BGRA pixel. The
// linear colour space filters the stored values as they are, without an sRGB conversion.
static bool resample_with(const uint32_t* source, int32_t sw, int32_t sh, uint32_t* target,
                          int32_t tw, int32_t th, stbir_filter filter) {
  // The pixels are already premultiplied, so channels are filtered independently.
  return stbir_resize_uint8_generic(reinterpret_cast<const unsigned char*>(source), sw, sh, sw * 4,
                                    reinterpret_cast<unsigned char*>(target), tw, th, tw * 4, 4,
                                    3, STBIR_FLAG_ALPHA_PREMULTIPLIED, STBIR_EDGE_CLAMP, filter,
                                    STBIR_COLORSPACE_LINEAR, nullptr) != 0;
}

bool resample_premultiplied(const uint32_t* source, int32_t sw, int32_t sh, uint32_t* target,
                            int32_t tw, int32_t th) {
  // The box filter runs only if the first call fails, and then writes the whole target again.
  return resample_with(source, sw, sh, target, tw, th, STBIR_FILTER_CATMULLROM) ||
         resample_with(source, sw, sh, target, tw, th, STBIR_FILTER_BOX);
}

}  // namespace plat
