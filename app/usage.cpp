#include "app/usage.h"

#include "core/version.h"
#include "plat/files.h"

namespace app {

std::string help_text() {
  return std::string("Fernhollow Updater ") + core::UPDATER_VERSION +
         "\n"
         "Usage: FNH_Updater [switches]\n"
         "Updates the game in the updater's own folder, or in DIR.\n"
         "\n"
         "  --gamedir DIR      update DIR instead of the updater's own folder\n"
         "  --launch           start the game once a run has ended well\n"
         "  --exit-when-done   close when the run ends; the exit code says how it went\n"
         "  --check-only       check and say what would be downloaded; change nothing\n"
         "  --verify           hash every file from disk and repair what differs\n"
         "  --max-rate RATE    keep all downloads under RATE bytes per second (500k, 4M; 0: no cap)\n"
         "  --channel NAME     use the studio's channel NAME (a beta) instead of the live site\n"
         "  --console          print the feed on standard output; without a display, run without a window\n"
         "  --progress json    as --console, with one JSON object per line on standard output\n"
         "  --overwrite-local  in a development folder, download even where the local copy is newer\n"
         "  --help, --version  print this or the version, and do nothing else\n"
         "A switch's value may also follow an equals sign: --max-rate=2M.\n"
         "\n"
         "Exit codes: 0 done; 1 problems (or the window closed during the run); 2 command line\n"
         "refused; 3 another updater holds the folder (--console); 4 --check-only found updates;\n"
         "130 stopped by Ctrl-C, SIGTERM or a closed terminal or console.\n";
}

std::string version_line() { return std::string("FNH_Updater ") + core::UPDATER_VERSION; }

std::string unknown_argument_text(const std::string& argument) {
  if (!argument.empty() && argument[0] == '-')
    return "Unknown switch \"" + argument + "\" (FNH_Updater --help lists them)";
  return "Unexpected argument \"" + argument + "\" (a game folder goes after --gamedir)";
}

std::string missing_game_folder_text(const std::string& game_dir) {
  if (plat::is_folder(game_dir)) return std::string();
  if (plat::file_exists(game_dir)) return "Game folder " + game_dir + " is not a folder";
  return "Game folder " + game_dir + " does not exist";
}

}  // namespace app
