#include "app/startup.h"

#include "core/log.h"
#include "core/options.h"
#include "plat/files.h"
#include "plat/process.h"
#include "plat/time.h"

std::vector<std::string> collect_arguments() { return absolute_arguments(plat::command_line_arguments()); }

std::vector<std::string> absolute_arguments(const std::vector<std::string>& raw) {
  std::vector<std::string> result;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == "--gamedir" && i + 1 < raw.size()) {
      result.push_back(raw[i]);
      std::string full = plat::full_path(raw[i + 1]);
      result.push_back(full.empty() ? raw[i + 1] : full);
      ++i;
      continue;
    }
    result.push_back(raw[i]);
  }
  return result;
}

void parse_arguments(const std::vector<std::string>& args, const std::string& own_path) {
  apply_arguments(args, own_path);
  dev_folder = plat::file_exists(join_path(game_dir, DEV_MARKER_NAME));
}

void load_update_hosts() { set_update_hosts(plat::environment_value("FNH_UPDATE_HOSTS")); }

void open_session_log() {
  start_session_log(plat::open_file(join_path(game_dir, SESSION_LOG_NAME), "wb"), plat::local_time_now);
}
