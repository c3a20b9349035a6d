#pragma once
// The start-up steps that ask the system what the run context needs.
#include <string>
#include <vector>

#include "core/options.h"

namespace app {

// The start-up steps that need the system: each asks the platform what it must know
// and puts the answers into the run context (core/options) or the log (core/log).

// The process's arguments in UTF-8 with every "--gamedir" value made absolute.
std::vector<std::string> collect_arguments();
// The same for arguments already split: each "--gamedir" value resolved against the
// current folder, once, so that every later use (the run, a restart, the game's start)
// means the same folder.
std::vector<std::string> absolute_arguments(const std::vector<std::string>& raw);
// The options and paths from args and the updater's own path, dev_folder from a look for
// the development marker in the game folder, and the built-in hosts.
core::RunContext parse_arguments(const std::vector<std::string>& args, const std::string& own_path);
// Reads FNH_UPDATE_HOSTS ("host[:port],host[:port]") over the built-in hosts, and the
// kill tests' FNH_TEST_COMMIT_HOLD_MS (milliseconds held inside each commit of downloads).
void load_update_hosts(core::RunContext& context);
// Says what the command line asked for but could not have (a "--max-rate" that is no
// rate) in the feed, and on standard error when the feed is not on the console already.
void report_argument_problems(const core::Options& options);

}  // namespace app
