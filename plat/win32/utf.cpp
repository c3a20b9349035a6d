/*
 * Converts between UTF-16 and UTF-8 in two passes: the first call measures, the second fills a
 * string of that size.
 */
#include "plat/win32/utf.h"

#include <windows.h>

namespace plat {

std::string to_utf8(std::wstring_view text) {
  if (text.empty()) return std::string();
  // The explicit length means no terminator is counted: one unit, U+00E9, gives n = 2. A failed
  // measurement gives an empty string.
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring to_utf16(std::string_view text) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

}  // namespace plat
