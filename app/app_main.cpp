#include "app/app_main.h"

#include "app/log.h"
#include "app/options.h"
#include "plat/files.h"
#include "plat/md5.h"
#include "plat/names.h"
#include "plat/process.h"

int app_main() {
  std::vector<std::string> args = collect_arguments();
  parse_arguments(args, plat::executable_path());
  load_update_hosts();
  open_session_log();
  log_line("Game directory: " + game_dir, Muted);
  std::string digest = plat::md5_file(game_exe_path);
  if (digest.empty())
    log_line(std::string("  ") + GAME_EXE_NAME + " is missing", Notice);
  else
    log_line(std::string("  ") + GAME_EXE_NAME + " " + digest, Muted);
  close_session_log();
  return 0;
}
