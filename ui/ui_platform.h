#pragma once
// The services the portable window code takes from the platform: image decoding, fonts,
// text drawing and the presentation surface. Implemented in ui/win32 (WIC, GDI, a DIB
// section and UpdateLayeredWindow) and ui/posix (stb_image, Pango with cairo, and the
// X11 window). Everything here runs on the UI thread only (init_imaging's decode thread is
// internal: its results are handed over before load_skin_image returns them).
#include <cstdint>
#include <string>

#include "plat/window_channel.h"
#include "ui/draw.h"
#include "ui/skin.h"

namespace ui {

struct UiState;

// Once per process, before the first load_skin: COM on the calling thread on Windows, and on
// every platform the start of decoding all skin files on a thread of their own, so the first
// load_skin mostly waits for finished images. Failures are ignored: images then come out empty.
void init_imaging();

// Decodes the skin file called `name` (the resource name, e.g. "WINDOW_FRAME") that is built
// into the program. With width >= 1 and height >= 1 the result has exactly that size;
// otherwise each side is max(1, lround(stored side * factor)). Resampling is cubic with an
// area-averaging fallback; the result is premultiplied BGRA with every colour channel
// clamped to the alpha. Any failure gives the empty image.
SkinImage load_skin_image(const std::string& name, double factor, int32_t width, int32_t height);

// Remakes the five fonts of FONT_SPECS at font_pixel_height(id, scale): the named face or the
// nearest proportional / monospaced one, greyscale anti-aliased. The fonts are the process's,
// like the imaging factory.
void create_fonts(double scale);
// The scale of the last create_fonts; 1.0 before the first.
double font_scale();

// The cell height (ascent + descent) of a font in pixels; 0 before create_fonts.
int32_t font_height(FontId font);

// The platform half of begin_text: the surface becomes the text target (it must be the one
// returned by presentation_surface on Windows; any pixels will do elsewhere), pending
// drawing is flushed and text is drawn without background.
void begin_text_target(const Surface& surface);

// One pass of a text in one colour (0xRRGGBB): single line, vertically centred in the area,
// align 0 left / 1 centre / 2 right, no prefix processing, an end ellipsis when `ellipsis`
// and the text does not fit, clipped to the area and to the target. Glyph coverage mixes
// the colour with the pixel as if it were opaque; the alpha byte may be left in any state.
// The halo passes are made by draw_text (ui/draw.cpp), not here.
void draw_text_pass(const std::string& text, const Rect& area, FontId font, uint32_t colour,
                    int32_t align, bool ellipsis);

// The width in pixels of text drawn on one row in font (as draw_text_pass draws it); 0
// before create_fonts.
int32_t text_width(const std::string& text, FontId font);

// Makes every text drawn so far visible in the target's pixels.
void flush_text();

// The presentation surface brought to width x height (reused when the size is unchanged,
// otherwise remade). pixels is null when it could not be made; the next call tries again.
Surface presentation_surface(int32_t width, int32_t height);

// Writes a surface as a 32-bit RGBA PNG (alpha un-premultiplied); false on failure. Used for
// the painted-window artefacts of the tests.
bool write_surface_png(const Surface& surface, const std::string& path);

// Brings the presentation surface to the window's size at the skin's scale, paints it with
// paint_window and pushes it to the window. With a null window the surface is painted and
// nothing is pushed, so plat::presentation_surface of that size then holds the frame.
void present(plat::WindowHandle window, UiState& ui);

}  // namespace ui
