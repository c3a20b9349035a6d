// Text with GDI: DrawTextW straight into the surface's DIB section.
#include <windows.h>

#include "plat/win32/utf.h"
#include "ui/ui_platform.h"
#include "ui/win32/gdi_surface.h"

namespace ui {

namespace {

// GDI draws only into a bitmap selected into a context: the target must be the presentation
// surface, whose context this is; for any other pixels it stays null and no text is drawn.
HDC text_dc = nullptr;

UINT format_flags(int32_t align, bool ellipsis) {
  UINT flags = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
  if (align == 1) {
    flags |= DT_CENTER;
  } else if (align == 2) {
    flags |= DT_RIGHT;
  } else {
    flags |= DT_LEFT;
  }
  if (ellipsis) flags |= DT_END_ELLIPSIS;
  return flags;
}

}  // namespace

void begin_text_target(const Surface& surface) {
  text_dc = nullptr;
  GdiFlush();
  if (surface.pixels == nullptr || surface.pixels != current_surface_pixels()) return;
  text_dc = surface_dc();
  SetBkMode(text_dc, TRANSPARENT);
}

void draw_text_pass(const std::string& text, const Rect& area, FontId font, uint32_t colour,
                    int32_t align, bool ellipsis) {
  if (text.empty() || text_dc == nullptr) return;
  HFONT handle = font_handle(font);
  if (handle == nullptr) return;
  std::wstring wide = plat::to_utf16(text);
  HGDIOBJ previous = SelectObject(text_dc, handle);
  SetTextColor(text_dc, RGB((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF));
  RECT rect{area.left, area.top, area.right, area.bottom};
  DrawTextW(text_dc, wide.data(), static_cast<int>(wide.size()), &rect,
            format_flags(align, ellipsis));
  // Keeps the font free to be deleted by the next create_fonts.
  SelectObject(text_dc, previous);
}

int32_t text_width(const std::string& text, FontId font) {
  HFONT handle = font_handle(font);
  if (text.empty() || handle == nullptr) return 0;
  // A context of its own: the width is asked for outside a paint as well.
  static HDC measure_dc = CreateCompatibleDC(nullptr);
  if (measure_dc == nullptr) return 0;
  std::wstring wide = plat::to_utf16(text);
  HGDIOBJ previous = SelectObject(measure_dc, handle);
  RECT rect{0, 0, 0, 0};
  DrawTextW(measure_dc, wide.data(), static_cast<int>(wide.size()), &rect,
            DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
  SelectObject(measure_dc, previous);
  return rect.right - rect.left;
}

void flush_text() { GdiFlush(); }

}  // namespace ui
