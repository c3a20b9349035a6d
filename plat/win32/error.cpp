#include "plat/error.h"

#include <windows.h>

#include "plat/win32/utf.h"

namespace plat {

std::string error_text(uint32_t code) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n && buffer ? std::wstring(buffer, n) : std::wstring();
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
    text.pop_back();
  if (text.empty()) return "error " + std::to_string(code);
  return to_utf8(text);
}

// The C runtime reads and writes through ReadFile and WriteFile, which leave their own
// number; a failure of the runtime's own has none.
Error stream_error() {
  DWORD code = GetLastError();
  return system_error(code ? code : ERROR_READ_FAULT);
}

}  // namespace plat
