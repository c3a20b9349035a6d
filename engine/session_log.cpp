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
  plat::Result<std::FILE*> file = plat::open_plain_file(core::session_log_path(context.game_dir), mode);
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
