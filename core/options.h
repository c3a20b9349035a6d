#pragma once
#include <cstdint>
#include <string>
#include <vector>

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
};

// Fixed once by parse_arguments on the UI thread before any other thread exists;
// read-only afterwards.
extern Options options;
extern std::string updater_path;
extern std::string game_dir;
extern std::string data_dir;
extern std::string game_exe_path;
extern bool dev_folder;

// Primary first, then the fallback. Each entry is "host" or "host:port". The run
// keeps the one that answered its file list for all its requests.
extern std::vector<std::string> UPDATE_HOSTS;

// Splits "name[:port]"; the port is 443 unless given.
struct HostAddress {
  std::string name;
  int port = 443;
};
HostAddress split_host(const std::string& host);

// Takes "host[:port],host[:port]" over the built-in hosts; an empty or blank list
// keeps them.
void set_update_hosts(const std::string& list);

// What parse_arguments decides from the arguments alone: the switches, updater_path,
// game_dir, data_dir and game_exe_path (dev_folder needs a look at the disk).
void apply_arguments(const std::vector<std::string>& args, const std::string& own_path);
std::string join_path(const std::string& base, const std::string& rel);

inline constexpr const char* DEV_MARKER_NAME = "project.godot";
