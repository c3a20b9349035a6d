#pragma once
// UTF-8 and UTF-16 conversions for the Windows calls.
#include <string>
#include <string_view>

namespace plat {

// Invalid input becomes U+FFFD; empty in, empty out.
std::string to_utf8(std::wstring_view text);
std::wstring to_utf16(std::string_view text);

}  // namespace plat
