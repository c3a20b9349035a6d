#include "app/app_main.h"

#include "app/startup.h"
#include "app/worker.h"
#include "plat/process.h"
#include "plat/time.h"

// Until the window exists the program runs one update on its worker and reports it
// through the feed: on standard output with "--console" and in the session log.
int app_main() {
  std::vector<std::string> args = collect_arguments();
  parse_arguments(args, plat::executable_path());
  load_update_hosts();
  open_session_log();
  start_update();
  while (worker_alive.load()) plat::sleep_ms(20);
  stop_worker(1500);
  return 0;
}
