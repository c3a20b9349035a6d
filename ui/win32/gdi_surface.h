#pragma once
// The GDI surface the Windows window paints into.
#include <windows.h>

#include <cstdint>

#include "ui/skin.h"

namespace ui {

// The memory drawing context the surface bitmap is selected into; null until the first
// presentation_surface. Text is drawn and fonts are measured through it.
HDC surface_dc();
// The pixels of the surface bitmap as it is now (null before the first one), unlike
// presentation_surface never remade.
uint32_t* current_surface_pixels();

// The font of a slot; null before create_fonts.
HFONT font_handle(FontId font);

}  // namespace ui
