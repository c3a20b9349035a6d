#include "engine/path_rules.h"

std::string listed_path_refusal(const std::string& path) {
  // Any "..", not only a whole folder name: a..b is refused too, which keeps the rule
  // simple enough that no spelling of a parent folder slips through.
  if (path.find("..") != std::string::npos) return "contains \"..\"";
  // A drive letter or an alternate data stream would leave the data folder.
  if (path.find(':') != std::string::npos) return "contains ':'";
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return "starts with a folder separator";
  return {};
}
