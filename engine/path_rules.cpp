#include "engine/path_rules.h"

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
  return {};
}
