#include "app/startup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/usage.h"
#include "core/log.h"
#include "core/options.h"
#include "engine/pause_testing.h"
#include "plat/files.h"
#include "plat/process.h"
#include "plat/time.h"

namespace app {

std::vector<std::string> collect_arguments() { return absolute_arguments(plat::command_line_arguments()); }

namespace {

// Empty for a value that the command line does not take as a folder (it is refused then).
std::string absolute_folder(const std::string& value) {
  if (value.empty()) return value;
  std::string full = plat::full_path(value);
  return full.empty() ? value : full;
}

}  // namespace

std::vector<std::string> absolute_arguments(const std::vector<std::string>& raw) {
  static const std::string joined = "--gamedir=";
  std::vector<std::string> result;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == "--gamedir" && i + 1 < raw.size() && raw[i + 1].compare(0, 2, "--") != 0) {
      result.push_back(raw[i]);
      result.push_back(absolute_folder(raw[i + 1]));
      ++i;
      continue;
    }
    if (raw[i].compare(0, joined.size(), joined) == 0) {
      result.push_back(joined + absolute_folder(raw[i].substr(joined.size())));
      continue;
    }
    result.push_back(raw[i]);
  }
  return result;
}

core::RunContext parse_arguments(const std::vector<std::string>& args, const std::string& own_path) {
  core::RunContext context;
  core::apply_arguments(context, args, own_path);
  context.dev_folder = plat::file_exists(core::join_path(context.game_dir, core::DEV_MARKER_NAME));
  return context;
}

void load_update_hosts(core::RunContext& context) {
  core::set_update_hosts(context, plat::environment_value("FNH_UPDATE_HOSTS"));
  core::use_channel(context);
  // The kill tests hold the commit of verified downloads open long enough to land in it.
  std::string hold = plat::environment_value("FNH_TEST_COMMIT_HOLD_MS");
  if (!hold.empty()) {
    engine::RunPauses pauses;
    pauses.commit_hold_ms = static_cast<uint32_t>(std::strtoul(hold.c_str(), nullptr, 10));
    engine::set_run_pauses_for_testing(pauses);
  }
}

void report_argument_problems(const core::Options& options) {
  // A console run with an unknown argument never got this far.
  for (const std::string& argument : options.unknown) {
    const std::string text = app::unknown_argument_text(argument) + " - ignored";
    core::log_line(text, core::FeedColor::Bad);
    std::fprintf(stderr, "%s\n", text.c_str());
  }
  if (options.max_rate_message.empty()) return;
  core::log_line(options.max_rate_message, options.max_rate_refused ? core::FeedColor::Bad : core::FeedColor::Notice);
  if (!options.console) std::fprintf(stderr, "%s\n", options.max_rate_message.c_str());
}

}  // namespace app
