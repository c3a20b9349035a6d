#pragma once
#include <string>

namespace engine {

// Moves the verified temporary file over the target, waiting out short locks and
// asking once about a running game. True when the target holds the new content;
// on false the reason has been logged (except for a refused question) and
// tmp_path is left where it is. The game is the one started from game_exe_path.
bool replace_file(const std::string& tmp_path, const std::string& target_path, const std::string& game_exe_path);
// The same for a temporary file whose bytes are already durable (the group commit
// flushed them): only the rename and its folder's sync are left to do.
bool replace_flushed_file(const std::string& tmp_path, const std::string& target_path,
                          const std::string& game_exe_path);
// A new run asks about a running game again, whatever the last run was answered.
void start_replacing();

inline constexpr const char* FILE_IN_USE_BY_GAME = "  file is in use by the game";
inline constexpr const char* FOLDER_IN_THE_WAY = "  a folder of that name is in the way";

}  // namespace engine
