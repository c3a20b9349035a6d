// The command line: any arguments leave consistent paths behind (parse_arguments adds
// only the look at the disk for the development folder).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/options.h"
#include "fuzz/fuzz_check.h"
#include "core/names.h"

namespace {

bool separator(char c) { return c == '/' || c == '\\'; }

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

  options = Options{};
  apply_arguments(args, own_path);
  require(updater_path == own_path, "the updater's path is kept");
  require(game_dir.size() <= 1 || !separator(game_dir.back()), "no trailing separator on the game folder");
  require(data_dir == join_path(game_dir, "dat"), "the data folder lies in the game folder");
  require(game_exe_path == join_path(game_dir, GAME_EXE_NAME), "the game lies in the game folder");
  bool any_gamedir = false;
  for (size_t i = 0; i + 1 < args.size(); ++i) any_gamedir |= args[i] == "--gamedir";
  if (!any_gamedir && own_path.find_first_of("/\\") == std::string::npos)
    require(game_dir == ".", "an updater path without a folder means the current folder");
  return 0;
}
