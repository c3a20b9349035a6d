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
#include "ui/skin_fit.h"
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

  return fit_skin_image(std::move(source), static_cast<int32_t>(sw), static_cast<int32_t>(sh), factor, width,
                        height);
}
