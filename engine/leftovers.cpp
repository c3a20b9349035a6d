#include "engine/leftovers.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "core/log.h"
#include "core/options.h"
#include "engine/path_rules.h"
#include "plat/files.h"

namespace engine {

uint64_t listed_key_hash(const std::string& key) { return std::hash<std::string>{}(key); }

bool any_leftovers(const std::string& data_dir) {
  if (data_dir.empty()) return false;
  bool found = false;
  plat::find_files_ending(data_dir, ".tmp", [&found](const std::string&) { found = true; });
  return found;
}

void remove_unlisted_leftovers(const core::RunContext& context, const std::vector<uint64_t>& listed) {
  const std::string& data_dir = context.data_dir;
  if (context.options.check_only || data_dir.empty()) return;
  auto is_listed = [&](const std::string& rel) {
    return std::binary_search(listed.begin(), listed.end(), listed_key_hash(same_file_key(rel)));
  };
  std::vector<std::string> stale;
  plat::find_files_ending(data_dir, ".tmp", [&](const std::string& rel) {
    if (!is_listed(rel) && !is_listed(rel.substr(0, rel.size() - 4))) stale.push_back(rel);
  });
  for (const std::string& rel : stale) {
    std::string path = core::join_path(data_dir, rel);
    if (plat::remove_file(path)) core::log_session_only("Removed the leftover " + path);
  }
}

}  // namespace engine
