#pragma once
// The run context: the switches, the paths and the hosts one program run is given.
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "core/run_viewer.h"
#include "core/stop_token.h"

namespace core {

// How a console run shows its progress on standard output: the feed's lines (text), or
// one JSON object per line for a program that wraps the updater (json).
enum class ProgressFormat { Text, Json };

struct Options {
  bool launch = false;
  bool exit_when_done = false;
  bool updated = false;
  bool overwrite_local = false;
  bool check_only = false;
  bool console = false;
  // Every file hashed from disk, whatever the MD5 cache says: a repair.
  bool verify = false;
  // Bytes per second over all downloads together; 0 leaves them uncapped.
  uint64_t max_rate = 0;
  // What became of a "--max-rate" that could not be taken as given, for the feed;
  // refused: the run goes uncapped (else the rate was raised to the least one kept).
  std::string max_rate_message;
  bool max_rate_refused = false;
  // "--help" and "--version": printed, and nothing else is done.
  bool help = false;
  bool version = false;
  // "--progress json" (which implies --console) or "--progress text".
  ProgressFormat progress = ProgressFormat::Text;
  // Arguments that are no switch, as given: named in the feed and on standard error; a
  // console run refuses to start with any.
  std::vector<std::string> unknown;
  // Why the command line cannot be run at all ("--gamedir needs a folder"); empty when it can.
  std::string refusal;
  // "--channel NAME": the site under /channels/NAME/ on the same hosts; empty: the live site.
  std::string channel;
};

// The built-in update hosts: the primary, then the fallback.
std::vector<std::string> default_update_hosts();

// What one program run is given: the switches, the paths and the hosts. app/startup
// builds it on the UI thread before any other thread exists; app_main owns it and hands
// it down (to the worker, the engine, the window), and nothing changes it afterwards.
struct RunContext {
  Options options;
  std::string updater_path;
  std::string game_dir;
  std::string data_dir;
  std::string game_exe_path;
  // The game folder holds the development marker.
  bool dev_folder = false;
  // The run has no window (the console run on a machine without a display): no button
  // to press, so the feed's last words tell the operator to run the updater again.
  bool windowless = false;
  // Primary first, then the fallback. Each entry is as split_host reads it. The run keeps
  // the one that answered its file list for all its requests.
  std::vector<std::string> update_hosts = default_update_hosts();
  // Set by the worker for each run (engine/worker.h): the run's stop request and whoever
  // shows the run. A context made for one call alone may leave them: it never stops, and
  // nobody is asked (the game-running question is answered Cancel).
  core::StopToken stop;
  core::RunViewer* viewer = nullptr;
};

// Splits "name[:port][/path]", "address[:port][/path]" (IPv4) or
// "[address][:port][/path]" (IPv6; a bare IPv6 address without a port is taken whole);
// the port is 443 unless given (an empty port too, as in a URL). A host that is none of
// these (a bad port, an unclosed bracket) is kept whole as the name, so that the failure
// to reach it names it as written. The path ("/channels/beta") goes before every request
// path of a session to that host.
struct HostAddress {
  std::string name;
  int port = 443;
  std::string path;
};
HostAddress split_host(const std::string& host);

// Takes "host[:port],host[:port]" over context's hosts; an empty or blank list
// keeps them.
void set_update_hosts(RunContext& context, const std::string& list);

// A channel's name: 1 to 32 ASCII letters, digits, '-' and '_', so that it is one plain
// folder of the site and one suffix of a file name. Empty when name is one, else the refusal.
std::string channel_name_refusal(const std::string& name);
// The site path of a channel, "/channels/NAME"; empty for the live site.
std::string channel_site_path(const std::string& channel);
// One of the updater's own files in the data folder as the run's channel names it: name
// itself for the live site, name + "-" + channel for a channel, so that each channel keeps
// its own MD5 cache and release record and switching never judges one by the other's.
std::string channel_file_name(const char* name, const std::string& channel);
// Each host followed by the channel's site path (nothing for the live site).
void use_channel(RunContext& context);

// What parse_arguments decides from the arguments alone: the switches, updater_path,
// game_dir, data_dir and game_exe_path (dev_folder needs a look at the disk).
void apply_arguments(RunContext& context, const std::vector<std::string>& args, const std::string& own_path);
std::string join_path(const std::string& base, const std::string& rel);

inline constexpr const char* DEV_MARKER_NAME = "project.godot";

}  // namespace core
