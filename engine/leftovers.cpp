#include "engine/leftovers.h"

#include <vector>

#include "core/log.h"
#include "core/options.h"
#include "engine/path_rules.h"
#include "plat/files.h"

void remove_unlisted_leftovers(const std::set<std::string>& listed) {
  if (options.check_only || data_dir.empty()) return;
  std::vector<std::string> stale;
  plat::find_files_ending(data_dir, ".tmp", [&](const std::string& rel) {
    std::string key = same_file_key(rel);
    std::string owner = same_file_key(rel.substr(0, rel.size() - 4));
    if (!listed.count(key) && !listed.count(owner)) stale.push_back(rel);
  });
  for (const std::string& rel : stale) {
    std::string path = join_path(data_dir, rel);
    if (plat::remove_file(path)) log_session_only("Removed the leftover " + path);
  }
}
