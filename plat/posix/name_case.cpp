/*
 * Upper-cases a UTF-8 name one code point at a time with ICU's one-to-one mapping, so no character
 * ever expands into several.
 */
#include "plat/name_case.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace plat {

std::string windows_upper_case(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
  const int32_t length = static_cast<int32_t>(name.size());
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    // Malformed bytes (negative c) and code points above U+FFFF are copied through byte for byte.
    if (c < 0 || c > 0xFFFF) {
      out.append(name, static_cast<size_t>(start), static_cast<size_t>(i - start));
      continue;
    }
    UChar32 upper = u_toupper(c);
    uint8_t encoded[U8_MAX_LENGTH];
    int32_t n = 0;
    U8_APPEND_UNSAFE(encoded, n, upper);
    out.append(reinterpret_cast<const char*>(encoded), static_cast<size_t>(n));
  }
  return out;
}

}  // namespace plat
