#include "engine/path_rules.h"

#include <string_view>

#include "plat/name_case.h"

namespace engine {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The name's length as Windows counts it, in UTF-16 units: a letter beyond the basic
// plane takes two, every other character (and every stray byte) one.
size_t utf16_length(std::string_view name) {
  size_t units = 0;
  for (unsigned char c : name) {
    if ((c & 0xC0) != 0x80) ++units;
    if (c >= 0xF0) ++units;
  }
  return units;
}

bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The form of a short name Windows (PROGRA~1.TXT) or Wine (PROG~A1B.TXT) makes for a
// long one: at most eight characters with a '~' and letters or digits after it, and an
// extension of at most three.
bool looks_like_short_name(std::string_view name) {
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  if (dot != std::string_view::npos) {
    std::string_view ext = name.substr(dot + 1);
    if (ext.empty() || ext.size() > 3 || ext.find('.') != std::string_view::npos) return false;
  }
  size_t tilde = base.find('~');
  if (base.size() > 8 || tilde == std::string_view::npos || tilde == 0 || tilde + 1 == base.size()) return false;
  for (char c : base.substr(tilde + 1))
    if (!is_alnum(c)) return false;
  return true;
}

// Why one folder or file name of a listed path is refused; empty when it is taken.
std::string name_refusal(std::string_view name) {
  // "a//b", "x/", "./a" and "a/./b" name the same file as another spelling (or a folder),
  // so one file would be checked, fetched and signed under two names.
  if (name.empty()) return "has an empty name (two folder separators together, or one at the end)";
  if (name == ".") return "has a \".\" name";
  if (utf16_length(name) > LONGEST_LISTED_NAME)
    return "has a name longer than " + std::to_string(LONGEST_LISTED_NAME) +
           " characters: with the \".tmp\" of its download it would pass the file system's limit of 255";
  if (looks_like_short_name(name)) return "has a name in the form of a Windows short (8.3) name, which can reach another file";
  return {};
}

char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_ascii_copy(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowered(c);
  return out;
}

std::string_view without_trailing_dots_and_blanks(std::string_view name) {
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  return name;
}

bool has_device_segment(const std::string& path) {
  size_t begin = 0;
  while (begin <= path.size()) {
    size_t end = begin;
    while (end < path.size() && !is_separator(path[end])) ++end;
    if (windows_device_name(std::string_view(path).substr(begin, end - begin))) return true;
    begin = end + 1;
  }
  return false;
}

}  // namespace

bool windows_device_name(std::string_view name) {
  // Windows drops trailing dots and blanks, then ignores the extension and the blanks
  // before it: "nul .txt", "COM1.", "con " all open the device.
  name = without_trailing_dots_and_blanks(name);
  std::string stem = lower_ascii_copy(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul" || stem == "conin$" || stem == "conout$")
    return true;
  if (stem.size() < 4 || (stem.compare(0, 3, "com") != 0 && stem.compare(0, 3, "lpt") != 0)) return false;
  std::string_view digit = std::string_view(stem).substr(3);
  if (digit.size() == 1) return digit[0] >= '0' && digit[0] <= '9';
  return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

std::string listed_path_refusal(const std::string& path, bool windows_names) {
  // Any "..", not only a whole folder name: a..b is refused too, which keeps the rule
  // simple enough that no spelling of a parent folder slips through.
  if (path.find("..") != std::string::npos) return "contains \"..\"";
  // A drive letter or an alternate data stream would leave the data folder.
  if (path.find(':') != std::string::npos) return "contains ':'";
  if (!path.empty() && is_separator(path[0])) return "starts with a folder separator";
  // A NUL ends the name early in the file system calls, so that a download's temporary
  // file is its target; TAB and LF would break the MD5 cache's lines; Windows allows
  // none of them in a name.
  for (unsigned char c : path)
    if (c < 0x20 || c == 0x7F) return "contains a control character";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !is_separator(path[end])) ++end;
    std::string reason = name_refusal(std::string_view(path).substr(start, end - start));
    if (!reason.empty()) return reason;
    start = end + 1;
  }
  // Opened as a device, the "file" would be a serial port or the console: a download
  // would write to it or hang on it.
  if (windows_names && has_device_segment(path))
    return "is a Windows device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$)";
  return {};
}

void build_same_file_key(std::string_view path, std::string& key, bool windows_names) {
  key.clear();
  bool ascii = true;
  size_t begin = 0;
  while (begin <= path.size()) {
    size_t end = begin;
    while (end < path.size() && !is_separator(path[end])) ++end;
    std::string_view name = path.substr(begin, end - begin);
    if (windows_names) name = without_trailing_dots_and_blanks(name);
    if (!name.empty() && name != ".") {
      if (!key.empty()) key += '/';
      key += name;
    }
    begin = end + 1;
  }
  if (!windows_names) return;
  for (char& c : key) {
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    c = lowered(c);
  }
  // Beyond ASCII, Windows' file systems upper-case each letter by its simple mapping; a
  // Linux build judging a Windows release applies the same. ASCII is lowered again to
  // keep one form for every key.
  if (!ascii) {
    key = plat::windows_upper_case(key);
    for (char& c : key) c = lowered(c);
  }
}

std::string same_file_key(std::string_view path, bool windows_names) {
  std::string key;
  key.reserve(path.size());
  build_same_file_key(path, key, windows_names);
  return key;
}

}  // namespace engine
