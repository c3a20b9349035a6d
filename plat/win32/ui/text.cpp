// Text with GDI: DrawTextW straight into the surface's DIB section.
#include <windows.h>

#include <cstring>

#include "plat/win32/ui/gdi_surface.h"
#include "plat/win32/utf.h"
#include "ui/ui_platform.h"

namespace {

// GDI can only draw into a bitmap selected into a context. A target that is not the
// presentation surface (a test's own pixels) is mirrored in this scratch DIB from
// begin_text_target until flush_text.
struct Scratch {
  HDC dc = nullptr;
  HGDIOBJ original_bitmap = nullptr;
  HBITMAP bitmap = nullptr;
  uint32_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
};

// State shared by the calls below: begin_text_target chooses the context, draw_text_pass draws
// into it, and flush_text finishes. Only one target can be active at a time.
Scratch scratch;
Surface text_target;
HDC text_dc = nullptr;
bool mirrored = false;

// Makes the scratch DIB exactly this size, reusing it when the size is unchanged. Old pixels are
// not cleared, as begin_text_target overwrites them all. After a failure pixels stays null, so the
// next call tries again.
bool ensure_scratch(int32_t width, int32_t height) {
  if (scratch.pixels != nullptr && scratch.width == width && scratch.height == height) return true;
  if (scratch.dc == nullptr) scratch.dc = CreateCompatibleDC(nullptr);
  if (scratch.dc == nullptr) return false;
  // GDI does not delete a bitmap that is still selected into a context, so the context's first
  // bitmap is put back before the old one goes.
  if (scratch.bitmap != nullptr) {
    SelectObject(scratch.dc, scratch.original_bitmap);
    DeleteObject(scratch.bitmap);
    scratch.bitmap = nullptr;
    scratch.pixels = nullptr;
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A negative height makes the rows run top-down, matching the surface's order so that a plain
  // memcpy can mirror it.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(scratch.dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr || bits == nullptr) {
    if (bitmap != nullptr) DeleteObject(bitmap);
    return false;
  }
  HGDIOBJ previous = SelectObject(scratch.dc, bitmap);
  // Remembered only once: it is the bitmap the context was created with, needed for each later
  // swap.
  if (scratch.original_bitmap == nullptr) scratch.original_bitmap = previous;
  scratch.bitmap = bitmap;
  scratch.pixels = static_cast<uint32_t*>(bits);
  scratch.width = width;
  scratch.height = height;
  return true;
}

// Widened before multiplying so the product is not computed in 32-bit int. Rows of 32-bit pixels
// need no padding: 100 by 20 is 8000 bytes.
size_t byte_count(const Surface& s) {
  return static_cast<size_t>(s.width) * static_cast<size_t>(s.height) * 4;
}

UINT format_flags(int32_t align, bool ellipsis) {
  // DT_VCENTER works only together with DT_SINGLELINE, and DT_NOPREFIX keeps an ampersand as a
  // literal character.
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

namespace plat {

// Keeps a copy of the Surface, whose pixels must stay valid until flush_text writes them back. For
// an empty surface, or if no scratch can be made, text_dc stays null and the drawing calls do
// nothing.
void begin_text_target(const Surface& surface) {
  text_target = surface;
  text_dc = nullptr;
  mirrored = false;
  if (surface.pixels == nullptr || surface.width < 1 || surface.height < 1) return;
  // GDI batches its drawing; pending calls must land before the pixels are read directly.
  GdiFlush();
  if (surface.pixels == current_surface_pixels()) {
    text_dc = surface_dc();
  } else if (ensure_scratch(surface.width, surface.height)) {
    // The existing picture is copied in first, because text is drawn over it and the whole buffer
    // is copied back.
    std::memcpy(scratch.pixels, surface.pixels, byte_count(surface));
    text_dc = scratch.dc;
    mirrored = true;
  }
  if (text_dc != nullptr) SetBkMode(text_dc, TRANSPARENT);
}

void draw_text_pass(const std::string& text, const Rect& area, FontId font, uint32_t colour,
                    int32_t align, bool ellipsis) {
  if (text.empty() || text_dc == nullptr) return;
  HFONT handle = font_handle(font);
  if (handle == nullptr) return;
  std::wstring wide = to_utf16(text);
  HGDIOBJ previous = SelectObject(text_dc, handle);
  // COLORREF keeps red in the low byte, so the 0xRRGGBB value is taken apart: 0xFF8000 gives red
  // 255, green 128, blue 0.
  SetTextColor(text_dc, RGB((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF));
  RECT rect{area.left, area.top, area.right, area.bottom};
  DrawTextW(text_dc, wide.data(), static_cast<int>(wide.size()), &rect, format_flags(align, ellipsis));
  // Keeps the font free to be deleted by the next create_fonts.
  SelectObject(text_dc, previous);
}

void flush_text() {
  // Must come before the copy, or text still in the batch would be missing from it.
  GdiFlush();
  if (mirrored && text_target.pixels != nullptr) {
    std::memcpy(text_target.pixels, scratch.pixels, byte_count(text_target));
  }
}

}  // namespace plat
