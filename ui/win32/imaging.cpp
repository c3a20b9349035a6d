// Skin decoding: the RCDATA resources of the program, decoded by the Windows Imaging
// Component into premultiplied BGRA and resampled with stb_image_resize. The first decode of
// every file happens ahead on the prefetch thread (ui/skin_prefetch.h), which also pays for
// loading WIC; only a later load_skin (a DPI change) decodes on the UI thread.
//
// A WIC factory and the objects it makes belong to the thread that made them, so the prefetch
// thread has its own COM and its own factory, released when it is done; the UI thread makes
// its factory only when it first decodes itself.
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
#include "ui/skin_prefetch.h"
#include "ui/ui_platform.h"

namespace ui {

namespace {

// The factory of the calling thread, or null. The UI thread's lives until the process ends.
thread_local IWICImagingFactory* imaging_factory = nullptr;
thread_local bool factory_tried = false;
bool imaging_ready = false;

IWICImagingFactory* thread_factory() {
  if (factory_tried) return imaging_factory;
  factory_tried = true;
  void* factory = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_IWICImagingFactory, &factory))) {
    imaging_factory = static_cast<IWICImagingFactory*>(factory);
  }
  return imaging_factory;
}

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

namespace {

DecodedSkin decode(const std::string& name) {
  IWICImagingFactory* factory = thread_factory();
  if (factory == nullptr) return {};
  const ResourceBytes bytes = find_skin_resource(name);
  if (bytes.data == nullptr) return {};

  // The stream reads the resource in place; it never writes through the pointer.
  ComRef<IWICStream> stream;
  if (FAILED(factory->CreateStream(stream.out()))) return {};
  if (FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data), bytes.size))) return {};
  ComRef<IWICBitmapDecoder> decoder;
  if (FAILED(factory->CreateDecoderFromStream(stream.p, nullptr,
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
  if (FAILED(factory->CreateFormatConverter(converter.out()))) return {};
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

  DecodedSkin out;
  out.ok = true;
  out.pixels = std::move(source);
  out.width = static_cast<int32_t>(sw);
  out.height = static_cast<int32_t>(sh);
  return out;
}

thread_local bool decode_thread_com = false;

void decode_thread_begin() {
  // A thread without a message loop belongs in the multithreaded apartment; WIC serves both.
  decode_thread_com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
}

void decode_thread_end() {
  if (imaging_factory != nullptr) imaging_factory->Release();
  imaging_factory = nullptr;
  if (decode_thread_com) CoUninitialize();
}

constexpr SkinDecoder DECODER{decode, decode_thread_begin, decode_thread_end};

}  // namespace

void init_imaging() {
  // The decode thread starts first: the UI thread's single-threaded apartment makes a hidden
  // window, and the first window of a process loads the display driver, which is slow.
  // Failures are ignored: without a factory every image comes out empty.
  start_skin_prefetch(DECODER);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  imaging_ready = true;
}

SkinImage load_skin_image(const std::string& name, double factor, int32_t width,
                          int32_t height) {
  if (!imaging_ready) return {};
  DecodedSkin image = take_skin(name, DECODER);
  if (!image.ok) return {};
  return fit_skin_image(std::move(image.pixels), image.width, image.height, factor, width, height);
}

}  // namespace ui
