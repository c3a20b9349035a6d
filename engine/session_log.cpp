#include "engine/session_log.h"

#include <cstdio>
#include <string>

#include "core/log.h"
#include "plat/files.h"
#include "plat/time.h"

namespace engine {

void open_session_log(const core::RunContext& context) {
  // The updater that restarted this one has closed the log for it: the run goes on in it.
  // A link planted in the log's place is replaced, never written through; readers may
  // follow the log while the updater writes it.
  plat::PlainMode mode;
  mode.keep = context.options.updated;
  mode.readers = true;
  const std::string path = core::session_log_path(context.game_dir);
  // The run a player reports is often the one before a rerun: its log stays, one
  // generation back. A rename moves a planted link itself, never what it points to.
  if (!mode.keep && plat::file_exists(path) && !plat::is_folder(path)) {
    // A log that cannot be moved (a reader holds it on Windows) is made anew as before.
    (void)plat::move_replace(path, core::join_path(context.game_dir, core::PREVIOUS_SESSION_LOG_NAME));
  }
  plat::Result<std::FILE*> file = plat::open_plain_file(path, mode);
  if (file && mode.keep) std::fseek(*file, 0, SEEK_END);
  core::start_session_log(file.value_or(nullptr), plat::local_time_now);
  core::echo_to_console(context.options.console);
  // Otherwise the previous session's log would pass for this one's.
  if (!file)
    core::log_line(std::string("This session has no log: ") + core::SESSION_LOG_NAME + " could not be opened (" +
                 file.error().text() + ")",
             core::FeedColor::Muted);
}

}  // namespace engine
