#pragma once
// Putting a verified temporary file in place of its target: the careful path for a
// rename that does not go through at once (short locks waited out, a running game asked
// about once).
#include <string>

#include "core/options.h"
#include "core/result.h"
#include "plat/error.h"

namespace engine {

// Why a verified file is not in place. The temporary file stays where it is.
struct ReplaceFailure {
  enum class Why {
    GameRunning,     // the game holds the file and the player answered Cancel
    FolderInTheWay,  // a folder stands at the target
    InUse,           // a lock that stayed, with no game running
    Failed,          // any other refusal (or a cancel while waiting)
  };
  Why why = Why::Failed;
  plat::Error error;  // the last rename's
  std::string path;   // the target, which the line names
};

// The feed's line for a failure: written once, by whoever decides what the failure means
// for the run.
std::string replace_failure_line(const ReplaceFailure& failure);

using Replaced = core::Result<void, ReplaceFailure>;

// Moves the verified temporary file over the target, waiting out short locks and
// asking once about a running game. Succeeds when the target holds the new content.
// The game is the one started from context's game_exe_path, the question goes to
// context's viewer, and a stop request ends the waits.
Replaced replace_file(const std::string& tmp_path, const std::string& target_path, const core::RunContext& context);
// The same for a temporary file whose bytes are already durable (the group commit
// flushed them): only the rename and its folder's sync are left to do.
Replaced replace_flushed_file(const std::string& tmp_path, const std::string& target_path,
                              const core::RunContext& context);
// A new run asks about a running game again, whatever the last run was answered.
void start_replacing();

inline constexpr const char* FILE_IN_USE_BY_GAME = "  file is in use by the game";
inline constexpr const char* FOLDER_IN_THE_WAY = "  a folder of that name is in the way";

}  // namespace engine
