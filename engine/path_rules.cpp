#include "engine/path_rules.h"

#include <string_view>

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
  if (utf16_length(name) > LONGEST_LISTED_NAME)
    return "has a name longer than " + std::to_string(LONGEST_LISTED_NAME) +
           " characters: with the \".tmp\" of its download it would pass the file system's limit of 255";
  if (looks_like_short_name(name)) return "has a name in the form of a Windows short (8.3) name, which can reach another file";
  return {};
}

}  // namespace

std::string listed_path_refusal(const std::string& path) {
  // Any "..", not only a whole folder name: a..b is refused too, which keeps the rule
  // simple enough that no spelling of a parent folder slips through.
  if (path.find("..") != std::string::npos) return "contains \"..\"";
  // A drive letter or an alternate data stream would leave the data folder.
  if (path.find(':') != std::string::npos) return "contains ':'";
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return "starts with a folder separator";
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
  return {};
}
