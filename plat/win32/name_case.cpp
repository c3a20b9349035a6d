#include "plat/name_case.h"

#include <windows.h>

#include "plat/win32/utf.h"

// The kernel's upper-case table, the one by which the system's file systems compare
// names (NTFS writes it into each volume it formats). Exported by ntdll to user mode.
extern "C" WCHAR NTAPI RtlUpcaseUnicodeChar(WCHAR source);

namespace plat {

// ICU is not built for this platform: the system's own table answers, one UTF-16 unit at
// a time as the file system compares them (a surrogate has no upper case). Where the
// system's table lacks a mapping (Wine's keeps "ς" and "µ" apart from "Σ" and "Μ"), this
// follows the system, whose file system then holds both names.
std::string windows_upper_case(const std::string& name) {
  std::wstring wide = to_utf16(name);
  if (wide.empty()) return name;
  for (wchar_t& unit : wide) unit = RtlUpcaseUnicodeChar(unit);
  return to_utf8(wide);
}

}  // namespace plat
