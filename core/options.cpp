#include "core/options.h"

#include <cstdlib>
#include <optional>

#include "core/names.h"
#include "core/rate_limit.h"

namespace core {

std::vector<std::string> default_update_hosts() { return {FNH_PRIMARY_HOST, FNH_FALLBACK_HOST}; }

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// False when arg is none of the switches without a value.
bool set_switch(Options& options, const std::string& arg) {
  struct Switch {
    const char* name;
    bool Options::*field;
  };
  static const Switch switches[] = {
      {"--launch", &Options::launch},
      {"--exit-when-done", &Options::exit_when_done},
      {"--updated", &Options::updated},
      {"--overwrite-local", &Options::overwrite_local},
      {"--check-only", &Options::check_only},
      {"--console", &Options::console},
      {"--verify", &Options::verify},
      {"--help", &Options::help},
      {"-h", &Options::help},
      {"/?", &Options::help},
      {"--version", &Options::version},
  };
  for (const Switch& s : switches)
    if (arg == s.name) {
      options.*(s.field) = true;
      return true;
    }
  return false;
}

bool takes_value(const std::string& name) {
  return name == "--gamedir" || name == "--max-rate" || name == "--progress" || name == "--channel";
}

bool is_drive(const std::string& path, size_t at) {
  if (path.size() < at + 2 || path[at + 1] != ':') return false;
  char c = path[at];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The length of the path's root without its closing separator: "X:" in X:\a,
// "\\?\X:" in \\?\X:\a, "\\server\share" in \\server\share\a, 0 for "/" and
// for a path without a root of that kind. Such a root means a folder only with its
// separator: X: alone is the current folder on drive X.
size_t root_length(const std::string& path) {
  if (is_drive(path, 0)) return 2;
  const bool two = path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]);
  if (!two) return 0;
  size_t name = 2;
  // \\?\ and \\.\ in front of a drive or of UNC\server\share.
  if (path.size() >= 4 && (path[2] == '?' || path[2] == '.') && is_separator(path[3])) {
    if (is_drive(path, 4)) return 6;
    if (path.compare(4, 4, "UNC\\") != 0 && path.compare(4, 4, "UNC/") != 0) return 0;
    name = 8;
  }
  size_t server_end = path.find_first_of("/\\", name);
  if (server_end == std::string::npos || server_end == name) return 0;
  // A share needs a name: \\server\ alone is no root.
  const size_t share = server_end + 1;
  if (share >= path.size() || is_separator(path[share])) return 0;
  size_t share_end = path.find_first_of("/\\", share);
  return share_end == std::string::npos ? path.size() : share_end;
}

std::string folder_of(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) return ".";
  // The updater at the top of a drive or share: its folder is that root.
  if (cut == 0 || cut == root_length(path)) return path.substr(0, cut + 1);
  return path.substr(0, cut);
}

void strip_trailing_separators(std::string& dir) {
  const size_t root = root_length(dir);
  while (dir.size() > 1 && dir.size() > root + 1 && is_separator(dir.back())) dir.pop_back();
  // A share's root ends in the kind of separator it is spelt with.
  if (root > 0 && dir.size() == root) dir += is_separator(dir[0]) ? dir[0] : PATH_SEPARATOR;
}

// The last "--max-rate" counts, as the last "--gamedir" does.
void set_max_rate(Options& options, const std::string* value) {
  options.max_rate = 0;
  options.max_rate_refused = true;
  if (!value) {
    options.max_rate_message = "--max-rate needs a rate, such as 500k or 4M: downloading without a cap";
    return;
  }
  std::optional<uint64_t> rate = parse_rate(*value);
  if (!rate) {
    options.max_rate_message = "--max-rate \"" + *value +
                               "\" is not a rate (bytes per second, such as 500k or 4M): downloading without a cap";
    return;
  }
  options.max_rate_refused = false;
  options.max_rate_message.clear();
  options.max_rate = *rate;
  // Only a zero written as such lifts the cap: "0.5" or "0.0001k" is a (tiny) rate.
  const bool zero_written = value->find_first_of("123456789") == std::string::npos;
  if (*rate < MIN_MAX_RATE && !zero_written) {
    options.max_rate = MIN_MAX_RATE;
    options.max_rate_message = "--max-rate " + *value + " is below the least rate a download keeps its connection at: capping at 16k";
  }
}

}  // namespace

HostAddress split_host(const std::string& host_and_path) {
  HostAddress address;
  const size_t slash = host_and_path.find('/');
  const std::string host = host_and_path.substr(0, slash);
  if (slash != std::string::npos) address.path = host_and_path.substr(slash);
  address.name = host;
  std::string name, port;
  if (!host.empty() && host[0] == '[') {
    // "[address]" or "[address]:port": the brackets keep an IPv6 address's colons apart
    // from the port's.
    const size_t close = host.find(']');
    if (close == std::string::npos) return address;
    name = host.substr(1, close - 1);
    if (close + 1 < host.size()) {
      if (host[close + 1] != ':') return address;
      port = host.substr(close + 2);
    }
  } else {
    const size_t colon = host.rfind(':');
    if (colon == std::string::npos) return address;
    // More than one colon without brackets: an IPv6 address, all of it.
    if (host.find(':') != colon) return address;
    name = host.substr(0, colon);
    port = host.substr(colon + 1);
  }
  if (name.empty()) return address;
  int number = 443;
  if (!port.empty()) {
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return address;
    number = std::atoi(port.c_str());
    if (number < 1 || number > 65535) return address;
  }
  address.name = name;
  address.port = number;
  return address;
}

std::string channel_name_refusal(const std::string& name) {
  bool plain = !name.empty() && name.size() <= 32;
  for (char c : name)
    plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_');
  return plain ? std::string() : "--channel needs a name of 1 to 32 letters, digits, '-' and '_'";
}

std::string channel_site_path(const std::string& channel) {
  return channel.empty() ? std::string() : "/channels/" + channel;
}

std::string channel_file_name(const char* name, const std::string& channel) {
  return channel.empty() ? std::string(name) : std::string(name) + "-" + channel;
}

void use_channel(RunContext& context) {
  const std::string path = channel_site_path(context.options.channel);
  for (std::string& host : context.update_hosts) host += path;
}

void set_update_hosts(RunContext& context, const std::string& value) {
  if (value.empty()) return;
  std::vector<std::string> hosts;
  size_t start = 0;
  while (start <= value.size()) {
    size_t comma = value.find(',', start);
    if (comma == std::string::npos) comma = value.size();
    std::string host = value.substr(start, comma - start);
    if (!host.empty()) hosts.push_back(host);
    start = comma + 1;
  }
  if (hosts.empty()) return;
  // A single host serves as its own fallback.
  if (hosts.size() == 1) hosts.push_back(hosts[0]);
  hosts.resize(2);
  context.update_hosts = hosts;
}

namespace {

void set_value(RunContext& context, const std::string& name, const std::string* value) {
  Options& options = context.options;
  if (name == "--max-rate") {
    set_max_rate(options, value);
  } else if (name == "--gamedir") {
    // An empty or lost value ("--gamedir \"$UNSET\"") would update the current folder or the
    // updater's own: a whole game installed where nobody wanted it.
    if (value == nullptr || value->empty()) {
      if (options.refusal.empty()) options.refusal = "--gamedir needs a folder";
    } else {
      context.game_dir = *value;
    }
  } else if (name == "--channel") {
    std::string refusal = channel_name_refusal(value ? *value : std::string());
    if (!refusal.empty()) {
      if (options.refusal.empty()) options.refusal = refusal;
    } else {
      options.channel = *value;
    }
  } else if (value != nullptr && *value == "json") {
    options.progress = ProgressFormat::Json;
    options.console = true;
  } else if (value != nullptr && *value == "text") {
    options.progress = ProgressFormat::Text;
  } else if (options.refusal.empty()) {
    options.refusal = "--progress takes text or json";
  }
}

}  // namespace

void apply_arguments(RunContext& context, const std::vector<std::string>& args, const std::string& own_path) {
  std::string& game_dir = context.game_dir;
  context.updater_path = own_path;
  game_dir = folder_of(own_path);
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    // "--max-rate=2M" as "--max-rate 2M".
    std::optional<std::string> joined;
    const size_t equals = name.find('=');
    if (equals != std::string::npos && takes_value(name.substr(0, equals))) {
      joined = name.substr(equals + 1);
      name.resize(equals);
    }
    if (takes_value(name)) {
      // "--max-rate --console" lost its value; the switch after it still counts.
      const std::string* value = nullptr;
      if (joined) {
        value = &*joined;
      } else if (i + 1 < args.size() && args[i + 1].compare(0, 2, "--") != 0) {
        value = &args[++i];
      }
      set_value(context, name, value);
      continue;
    }
    if (!set_switch(context.options, name)) context.options.unknown.push_back(args[i]);
  }
  strip_trailing_separators(game_dir);
  context.data_dir = join_path(game_dir, "dat");
  context.game_exe_path = join_path(game_dir, GAME_EXE_NAME);
}

std::string join_path(const std::string& base, const std::string& rel) {
  std::string out;
  out.reserve(base.size() + 1 + rel.size());
  out = base;
  if (!out.empty() && !is_separator(out.back())) out += PATH_SEPARATOR;
  const size_t start = out.size();
  out += rel;
  for (size_t i = start; i < out.size(); ++i)
    if (is_separator(out[i])) out[i] = PATH_SEPARATOR;
  return out;
}

}  // namespace core
