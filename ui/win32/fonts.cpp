// The five GDI fonts of the window.
#include <windows.h>

#include <cmath>
#include <cwchar>

#include "plat/win32/utf.h"
#include "ui/ui_platform.h"
#include "ui/win32/gdi_surface.h"

namespace ui {

namespace {

// Live until the next create_fonts or the end of the process.
HFONT fonts[FONT_COUNT] = {};
double fonts_scale = 1.0;

HFONT create_font(const std::wstring& face, const FontSpec& font_spec, int32_t pixel_height,
                  DWORD pitch_and_family) {
  // A negative height asks for the character (em) height.
  return CreateFontW(-pixel_height, 0, 0, 0, font_spec.weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, pitch_and_family,
                     face.c_str());
}

// Whether the font mapper gave the face that was asked for.
bool has_face(HFONT font, const std::wstring& face) {
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return true;
  HGDIOBJ previous = SelectObject(screen, font);
  wchar_t chosen[LF_FACESIZE] = {};
  const int length = GetTextFaceW(screen, LF_FACESIZE, chosen);
  SelectObject(screen, previous);
  ReleaseDC(nullptr, screen);
  return length == 0 || _wcsicmp(chosen, face.c_str()) == 0;
}

HFONT make_font(const FontSpec& font_spec, int32_t pixel_height) {
  const std::wstring face = plat::to_utf16(font_spec.face);
  HFONT font = create_font(face, font_spec, pixel_height, DEFAULT_PITCH | FF_DONTCARE);
  if (font == nullptr || has_face(font, face)) return font;
  // The face is missing (Wine has neither): with the default pitch the mapper may hand a
  // proportional face to the feed, so ask again for the nearest face of the right kind.
  const DWORD kind = font_spec.monospace ? (FIXED_PITCH | FF_MODERN) : (VARIABLE_PITCH | FF_SWISS);
  HFONT nearer = create_font(face, font_spec, pixel_height, kind);
  if (nearer == nullptr) return font;
  DeleteObject(font);
  return nearer;
}

}  // namespace

HFONT font_handle(FontId font) {
  if (font < 0 || font >= FONT_COUNT) return nullptr;
  return fonts[font];
}

double font_scale() { return fonts_scale; }

void create_fonts(double scale) {
  fonts_scale = scale;
  // Text drawing and measuring select a font only for the call, so none is selected here.
  for (int32_t i = 0; i < FONT_COUNT; ++i) {
    if (fonts[i] != nullptr) DeleteObject(fonts[i]);
    fonts[i] = make_font(FONT_SPECS[i], font_pixel_height(static_cast<FontId>(i), scale));
  }
}

int32_t font_height(FontId font) {
  HFONT handle = ui::font_handle(font);
  if (handle == nullptr) return 0;
  HDC dc = ui::surface_dc();
  HDC screen = nullptr;
  if (dc == nullptr) dc = screen = GetDC(nullptr);
  if (dc == nullptr) return 0;
  HGDIOBJ previous = SelectObject(dc, handle);
  TEXTMETRICW metrics{};
  const BOOL ok = GetTextMetricsW(dc, &metrics);
  SelectObject(dc, previous);
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return ok ? metrics.tmHeight : 0;
}

}  // namespace ui
