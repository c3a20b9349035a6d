// Fonts and text with Pango on cairo, drawn straight into the surface's pixels. cairo's ARGB32
// is the surface's own format (premultiplied 0xAARRGGBB words), so no copy is needed.
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/ui_platform.h"

namespace ui {

namespace {

// The requested face first; the generic family lets fontconfig pick the nearest face of the
// right kind, and Pango falls back per glyph for letters the face lacks.
const char* family_list(const FontSpec& font_spec) {
  return font_spec.monospace ? "Consolas,monospace" : "Segoe UI,sans-serif";
}

// Shared by all the functions below. The context and layout are made together on first use and
// then kept; surface, cr and bound are set and cleared together, so a non-null cr means there is a
// target to draw on.
struct TextState {
  PangoContext* context = nullptr;
  PangoFontDescription* fonts[FONT_COUNT] = {};
  double fonts_scale = 1.0;
  int32_t ascent[FONT_COUNT] = {};
  int32_t height[FONT_COUNT] = {};
  PangoLayout* layout = nullptr;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  Surface bound;
};

TextState state;

// Creates the layout in the same step as the context, so state.layout is valid after any call to
// this.
PangoContext* text_context() {
  if (state.context == nullptr) {
    state.context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    pango_cairo_context_set_font_options(state.context, options);
    cairo_font_options_destroy(options);
    state.layout = pango_layout_new(state.context);
    // Line breaks in a text then no longer start a new paragraph, which suits the one-line
    // placement in draw_text_pass.
    pango_layout_set_single_paragraph_mode(state.layout, TRUE);
  }
  return state.context;
}

// Drops only cairo's objects; the pixels belong to whoever supplied the surface.
void release_target() {
  if (state.cr != nullptr) cairo_destroy(state.cr);
  if (state.surface != nullptr) cairo_surface_destroy(state.surface);
  state.cr = nullptr;
  state.surface = nullptr;
  state.bound = {};
}

}  // namespace

// fontconfig keeps its configuration and pattern caches for the life of the process;
// LeakSanitizer would report them at exit in every sanitised build that draws text.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

double font_scale() { return state.fonts_scale; }

// Can be called again for a new scale: each old description is freed before its replacement is
// stored, and the cached metrics are renewed with it.
void create_fonts(double scale) {
  state.fonts_scale = scale;
  PangoContext* context = text_context();
  for (int32_t i = 0; i < FONT_COUNT; ++i) {
    const FontSpec& font_spec = FONT_SPECS[i];
    if (state.fonts[i] != nullptr) pango_font_description_free(state.fonts[i]);
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, family_list(font_spec));
    pango_font_description_set_weight(desc, static_cast<PangoWeight>(font_spec.weight));
    // An absolute size is in device units, so the display's DPI does not scale it again: 15 pixels
    // become 15 * PANGO_SCALE. The minimum of 1 keeps a tiny scale from giving size 0.
    pango_font_description_set_absolute_size(
        desc, static_cast<double>(std::max(1, font_pixel_height(static_cast<FontId>(i), scale))) * PANGO_SCALE);
    state.fonts[i] = desc;

    PangoFontMetrics* metrics = pango_context_get_metrics(context, desc, nullptr);
    // Ascent and descent are rounded up separately, so the baseline falls on a whole pixel: 12.3
    // and 3.2 give 13 + 4 = 17.
    state.ascent[i] = PANGO_PIXELS_CEIL(pango_font_metrics_get_ascent(metrics));
    state.height[i] = state.ascent[i] + PANGO_PIXELS_CEIL(pango_font_metrics_get_descent(metrics));
    pango_font_metrics_unref(metrics);
  }
}

int32_t font_height(FontId font) {
  if (font < 0 || font >= FONT_COUNT || state.fonts[font] == nullptr) return 0;
  return state.height[font];
}

// Must run before draw_text_pass, which draws nothing without a target. The same pixels and size
// keep the existing cairo objects; an empty surface leaves no target.
void begin_text_target(const Surface& surface) {
  text_context();
  if (state.cr != nullptr && state.bound.pixels == surface.pixels && state.bound.width == surface.width &&
      state.bound.height == surface.height) {
    // Other code may have written to the pixels directly, and cairo must be told before it draws
    // on them again.
    cairo_surface_mark_dirty(state.surface);
    return;
  }
  release_target();
  if (surface.pixels == nullptr || surface.width <= 0 || surface.height <= 0) return;
  state.surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(surface.pixels),
                                                      CAIRO_FORMAT_ARGB32, surface.width, surface.height,
                                                      surface.width * 4);
  state.cr = cairo_create(state.surface);
  state.bound = surface;
}

void draw_text_pass(const std::string& text, const Rect& area, FontId font, uint32_t colour, int32_t align,
                    bool ellipsis) {
  if (state.cr == nullptr || text.empty() || font < 0 || font >= FONT_COUNT || state.fonts[font] == nullptr) return;
  const int32_t width = area.right - area.left;
  const int32_t height = area.bottom - area.top;
  if (width <= 0 || height <= 0) return;

  PangoLayout* layout = state.layout;
  pango_layout_set_font_description(layout, state.fonts[font]);
  pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
  // Ellipsizing needs a width, given in Pango units; -1 lets the line run on, and the clip below
  // cuts it.
  pango_layout_set_width(layout, ellipsis ? width * PANGO_SCALE : -1);
  pango_layout_set_ellipsize(layout, ellipsis ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);

  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  int32_t x = area.left;
  // In an area from 100 to 200, a text 40 wide starts at 130 when centred and at 160 when
  // right-aligned.
  if (align == 1) x = area.left + (width - logical.width) / 2;
  else if (align == 2) x = area.right - logical.width;
  // Centred on the cell of the font itself, so fallback glyphs do not move the line.
  const int32_t baseline = area.top + (height - state.height[font]) / 2 + state.ascent[font];
  // Pango draws from the layout's top, so its own baseline is taken off. With top 10, height 30, a
  // cell of 20 and ascent 15, the baseline is 30; a layout baseline of 16 gives y = 14.
  const int32_t y = baseline - PANGO_PIXELS(pango_layout_get_baseline(layout));

  cairo_t* cr = state.cr;
  // The restore below undoes the clip; otherwise successive clips would intersect and later texts
  // would vanish.
  cairo_save(cr);
  cairo_rectangle(cr, area.left, area.top, width, height);
  cairo_clip(cr);
  cairo_set_source_rgb(cr, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                       (colour & 0xFF) / 255.0);
  cairo_move_to(cr, x - logical.x, y);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
}

// Needs no target. It shares the layout with draw_text_pass, so it resets the width and ellipsis
// that a draw may have left, which would shorten the result.
int32_t text_width(const std::string& text, FontId font) {
  if (text.empty() || font < 0 || font >= FONT_COUNT || state.fonts[font] == nullptr) return 0;
  text_context();
  PangoLayout* layout = state.layout;
  pango_layout_set_font_description(layout, state.fonts[font]);
  pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
  pango_layout_set_width(layout, -1);
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  return logical.width;
}

// Completes cairo's pending drawing, so the pixels can then be read or changed directly.
void flush_text() {
  if (state.surface != nullptr) cairo_surface_flush(state.surface);
}

}  // namespace ui
