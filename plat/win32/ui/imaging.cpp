// Skin decoding: the RCDATA resources of the program, decoded by the Windows Imaging
// Component into premultiplied BGRA and resampled with stb_image_resize.
//
// WIC's own scaler is not used for the resampling: under Wine it is nearest-neighbour
// whatever mode is asked for, and the Linux build resamples with stb_image_resize too, so
// with this the skin comes out the same on every platform.
#include <windows.h>
#include <wincodec.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "plat/win32/utf.h"
#include "plat/win32/ui/stb_resize.h"
#include "ui/ui_platform.h"

namespace {

// Created once by init_imaging and never released: it lives until the process ends.
IWICImagingFactory* imaging_factory = nullptr;

template <typename T>
struct ComRef {
  T* p = nullptr;
  ComRef() = default;
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() {
    if (p != nullptr) p->Release();
  }
  T** out() { return &p; }
  T* operator->() const { return p; }
};

struct ResourceBytes {
  const BYTE* data = nullptr;
  DWORD size = 0;
};

ResourceBytes find_skin_resource(const std::string& name) {
  const std::wstring wide = plat::to_utf16(name);
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC info = FindResourceW(module, wide.c_str(), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  if (info == nullptr) return {};
  HGLOBAL handle = LoadResource(module, info);
  if (handle == nullptr) return {};
  const void* data = LockResource(handle);
  const DWORD size = SizeofResource(module, info);
  if (data == nullptr || size == 0) return {};
  return {static_cast<const BYTE*>(data), size};
}

// max(1, lround(stored * factor)); std::round rounds halves away from zero like lround but
// stays in double, where lround would overflow a 32-bit long. No display scale comes near
// the upper bound; it only keeps the size arithmetic in range.
int32_t scaled_side(UINT stored, double factor) {
  const double v = std::round(static_cast<double>(stored) * factor);
  if (!(v >= 1.0)) return 1;  // also a factor that is not a number
  if (v > 65536.0) return 65536;
  return static_cast<int32_t>(v);
}

// The blending adds channels without saturation, so no colour may exceed its alpha.
void clamp_to_alpha(std::vector<uint32_t>& pixels) {
  for (uint32_t& p : pixels) {
    const uint32_t a = p >> 24;
    const uint32_t r = std::min((p >> 16) & 0xFF, a);
    const uint32_t g = std::min((p >> 8) & 0xFF, a);
    const uint32_t b = std::min(p & 0xFF, a);
    p = (a << 24) | (r << 16) | (g << 8) | b;
  }
}

}  // namespace

void init_imaging() {
  // Failures are ignored: without a factory every image comes out empty.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (imaging_factory != nullptr) return;
  void* factory = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_IWICImagingFactory, &factory))) {
    imaging_factory = static_cast<IWICImagingFactory*>(factory);
  }
}

SkinImage load_skin_image(const std::string& name, double factor, int32_t width,
                          int32_t height) {
  if (imaging_factory == nullptr) return {};
  const ResourceBytes bytes = find_skin_resource(name);
  if (bytes.data == nullptr) return {};

  // The stream reads the resource in place; it never writes through the pointer.
  ComRef<IWICStream> stream;
  if (FAILED(imaging_factory->CreateStream(stream.out()))) return {};
  if (FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data), bytes.size))) return {};
  ComRef<IWICBitmapDecoder> decoder;
  if (FAILED(imaging_factory->CreateDecoderFromStream(stream.p, nullptr,
                                                      WICDecodeMetadataCacheOnLoad,
                                                      decoder.out()))) {
    return {};
  }
  ComRef<IWICBitmapFrameDecode> frame;
  if (FAILED(decoder->GetFrame(0, frame.out()))) return {};
  UINT sw = 0;
  UINT sh = 0;
  if (FAILED(frame->GetSize(&sw, &sh)) || sw == 0 || sh == 0) return {};

  int32_t tw = width;
  int32_t th = height;
  if (width < 1 || height < 1) {
    tw = scaled_side(sw, factor);
    th = scaled_side(sh, factor);
  }

  ComRef<IWICFormatConverter> converter;
  if (FAILED(imaging_factory->CreateFormatConverter(converter.out()))) return {};
  if (FAILED(converter->Initialize(frame.p, GUID_WICPixelFormat32bppPBGRA,
                                   WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom))) {
    return {};
  }

  std::vector<uint32_t> source(static_cast<size_t>(sw) * sh);
  if (FAILED(converter->CopyPixels(nullptr, sw * 4, static_cast<UINT>(source.size() * 4),
                                   reinterpret_cast<BYTE*>(source.data())))) {
    return {};
  }

  SkinImage image;
  if (static_cast<UINT>(tw) == sw && static_cast<UINT>(th) == sh) {
    image.pixels = std::move(source);
  } else {
    image.pixels.resize(static_cast<size_t>(tw) * static_cast<size_t>(th));
    if (!plat::resample_premultiplied(source.data(), static_cast<int32_t>(sw),
                                      static_cast<int32_t>(sh), image.pixels.data(), tw, th)) {
      return {};
    }
  }
  image.width = tw;
  image.height = th;
  clamp_to_alpha(image.pixels);
  return image;
}
