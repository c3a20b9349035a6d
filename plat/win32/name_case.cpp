#include "plat/name_case.h"

#include <windows.h>

#include "plat/win32/utf.h"

namespace plat {

// The system's own mapping: ICU is not built for this platform, and the invariant
// locale's upper case is the one-to-one mapping the file system's table holds.
std::string windows_upper_case(const std::string& name) {
  std::wstring wide = to_utf16(name);
  if (wide.empty()) return name;
  std::wstring folded(wide.size(), L'\0');
  int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), static_cast<int>(wide.size()),
                        folded.data(), static_cast<int>(folded.size()), nullptr, nullptr, 0);
  if (n <= 0) return name;
  folded.resize(static_cast<size_t>(n));
  return to_utf8(folded);
}

}  // namespace plat
