#pragma once
// What the command line says about itself: --help, --version, the exit codes, and the
// texts for arguments it cannot take.
#include <string>

namespace app {

// The exit codes a script or a launcher reads (the README's table lists the same).
inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_PROBLEMS = 1;
inline constexpr int EXIT_REFUSED = 2;
// 3 is FOLDER_HELD_EXIT_CODE (app/instance_name.h).
inline constexpr int EXIT_UPDATES_AVAILABLE = 4;
// Ctrl-C, SIGTERM, or the console closed: 128 + SIGINT, as shells report a stopped program.
inline constexpr int EXIT_STOPPED = 130;

std::string help_text();
// "FNH_Updater 2.2.2".
std::string version_line();
// The argument named, for a feed line or standard error: a switch that does not exist, or
// a word that is no switch at all.
std::string unknown_argument_text(const std::string& argument);
// "Game folder DIR does not exist" (or is no folder); empty when it is one.
std::string missing_game_folder_text(const std::string& game_dir);

}  // namespace app
