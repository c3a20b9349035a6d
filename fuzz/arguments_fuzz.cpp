// The command line: any arguments leave consistent paths behind (parse_arguments adds
// only the look at the disk for the development folder).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/options.h"
#include "core/rate_limit.h"
#include "fuzz/fuzz_check.h"
#include "core/names.h"

namespace {

bool separator(char c) { return c == '/' || c == '\\'; }

size_t separators(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += separator(c);
  return n;
}

bool drive_letter(const std::string& text, size_t at) {
  char c = text[at];
  return text.size() == at + 2 && text[at + 1] == ':' && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
}

// X: or \\?\X:, which name the current folder on drive X or the volume, not its root.
bool bare_drive(const std::string& dir) {
  if (dir.size() == 2) return drive_letter(dir, 0);
  return dir.size() == 6 && separator(dir[0]) && separator(dir[1]) && (dir[2] == '?' || dir[2] == '.') &&
         separator(dir[3]) && drive_letter(dir, 4);
}

// A drive (X:\, \\?\X:\) or a share (\\server\share\, \\?\UNC\server\share\) keeps
// the separator after its root: without it X: is the current folder on drive X.
bool root_with_separator(const std::string& dir) {
  std::string bare = dir.substr(0, dir.size() - 1);
  if (!bare.empty() && bare.back() == ':') return true;
  if (bare.size() < 2 || !separator(bare[0]) || !separator(bare[1])) return false;
  std::string rest = bare.substr(2);
  if (rest.size() >= 6 && (rest[0] == '?' || rest[0] == '.') && separator(rest[1]) && rest.compare(2, 3, "UNC") == 0 &&
      separator(rest[5]))
    rest = rest.substr(6);
  return separators(rest) == 1 && !separator(rest.front()) && !separator(rest.back());
}

}  // namespace

// The input is the updater's own path and then its arguments, each ended by a NUL byte.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args;
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  args.push_back(current);
  std::string own_path = args.front();
  args.erase(args.begin());

  core::RunContext context;
  core::apply_arguments(context, args, own_path);
  const core::Options& options = context.options;
  const std::string& game_dir = context.game_dir;
  require(context.updater_path == own_path, "the updater's path is kept");
  require(game_dir.size() <= 1 || !separator(game_dir.back()) || root_with_separator(game_dir),
          "no trailing separator on the game folder but a root's");
  require(!bare_drive(game_dir), "a drive is never left without its root separator");
  require(context.data_dir == core::join_path(game_dir, "dat"), "the data folder lies in the game folder");
  require(context.game_exe_path == core::join_path(game_dir, core::GAME_EXE_NAME), "the game lies in the game folder");
  require(options.max_rate == 0 || options.max_rate >= core::MIN_MAX_RATE, "a cap is never below the least one kept");
  require(!options.max_rate_refused || (options.max_rate == 0 && !options.max_rate_message.empty()),
          "a refused rate leaves the downloads uncapped and says why");
  // The restart passes a cap on as plain bytes per second: that must read back the same.
  if (options.max_rate != 0)
    require(core::parse_rate(std::to_string(options.max_rate)) == options.max_rate, "a cap reads back from its digits");
  for (const std::string& arg : args) {
    std::optional<uint64_t> rate = core::parse_rate(arg);
    if (rate) require(core::parse_rate(std::to_string(*rate)) == rate, "a rate reads back from its digits");
  }
  bool any_gamedir = false;
  for (size_t i = 0; i < args.size(); ++i)
    any_gamedir |= (args[i] == "--gamedir" && i + 1 < args.size()) || args[i].rfind("--gamedir=", 0) == 0;
  if (!any_gamedir && own_path.find_first_of("/\\") == std::string::npos)
    require(game_dir == ".", "an updater path without a folder means the current folder");
  return 0;
}
