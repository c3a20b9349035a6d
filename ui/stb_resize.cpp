// The stb resampler, compiled once for the whole program (optimised even in debug builds,
// see CMakeLists.txt).
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>

namespace ui {

}  // namespace ui
