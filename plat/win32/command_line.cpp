/*
 * Builds a command line in which every argument is quoted, even an empty one, so spaces cannot
 * split it.
 */
#include "plat/win32/command_line.h"

#include "plat/win32/utf.h"

namespace plat {

std::wstring quoted_argument(const std::wstring& arg) {
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // One backslash before a quote becomes three (1 * 2 + 1); before other characters the run is
    // unchanged.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

std::wstring command_line(const std::string& exe, const std::vector<std::string>& args) {
  std::wstring line = L"\"" + to_utf16(exe) + L"\"";
  for (const std::string& a : args) line += L" " + quoted_argument(to_utf16(a));
  return line;
}

}  // namespace plat
