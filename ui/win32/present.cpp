// The window's surface: a top-down 32-bit DIB section selected into a memory context, pushed
// to the layered window with its per-pixel alpha.
#include <windows.h>

#include "ui/layout.h"
#include "ui/paint.h"
#include "ui/ui_platform.h"
#include "ui/ui_state.h"
#include "ui/win32/gdi_surface.h"

namespace ui {

namespace {

// The presentation cache: kept for the whole program, the bitmap remade on a size change.
HDC memory_dc = nullptr;
HGDIOBJ original_bitmap = nullptr;  // the context's own, put back to free ours
HBITMAP surface_bitmap = nullptr;
uint32_t* surface_pixels = nullptr;
int32_t surface_width = 0;
int32_t surface_height = 0;

void release_surface() {
  if (surface_bitmap == nullptr) return;
  // A bitmap that is still selected into a context cannot be deleted.
  SelectObject(memory_dc, original_bitmap);
  DeleteObject(surface_bitmap);
  surface_bitmap = nullptr;
  surface_pixels = nullptr;
  surface_width = surface_height = 0;
}

bool make_surface(int32_t width, int32_t height) {
  if (memory_dc == nullptr) memory_dc = CreateCompatibleDC(nullptr);
  if (memory_dc == nullptr) return false;
  release_surface();
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr || bits == nullptr) {
    if (bitmap != nullptr) DeleteObject(bitmap);
    return false;
  }
  HGDIOBJ previous = SelectObject(memory_dc, bitmap);
  if (original_bitmap == nullptr) original_bitmap = previous;
  surface_bitmap = bitmap;
  surface_pixels = static_cast<uint32_t*>(bits);
  surface_width = width;
  surface_height = height;
  return true;
}

}  // namespace

HDC surface_dc() { return memory_dc; }

uint32_t* current_surface_pixels() { return surface_pixels; }

Surface presentation_surface(int32_t width, int32_t height) {
  if (width < 1 || height < 1) return {};
  if (surface_pixels == nullptr || surface_width != width || surface_height != height) {
    if (!make_surface(width, height)) return {};
  }
  return {surface_width, surface_height, surface_pixels};
}

void present(plat::WindowHandle window, UiState& ui) {
  const WindowSize size = window_size(ui.skin.scale);
  const Surface surface = ui::presentation_surface(size.width, size.height);
  if (surface.pixels == nullptr) return;  // the next present tries again
  GdiFlush();
  paint_window(ui, surface.pixels, surface.width, surface.height);
  if (window == nullptr) return;

  HDC screen = GetDC(nullptr);
  SIZE extent{surface.width, surface.height};
  POINT origin{0, 0};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  UpdateLayeredWindow(static_cast<HWND>(window), screen, nullptr, &extent, memory_dc, &origin, 0,
                      &blend, ULW_ALPHA);
  if (screen != nullptr) ReleaseDC(nullptr, screen);
}

}  // namespace ui
