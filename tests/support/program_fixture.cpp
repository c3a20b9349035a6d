#include "support/program_fixture.h"

#include "plat/executable.h"
#include "plat/time.h"
#include "support/temp_dir.h"

void ProgramFixture::SetUp() {
  testsrv::use_test_trust();
  server = testsrv::start_fault_server();
  ASSERT_NE(server, nullptr);
  set_child_environment("FNH_UPDATE_HOSTS", server->host);
  // Natively the updater then runs without a window, as on a machine without a display.
  // Under Wine there is a display and so a window, which only --exit-when-done closes.
  if (!testsrv::running_under_wine()) set_child_environment("DISPLAY", "");
}

void ProgramFixture::TearDown() { set_child_environment("FNH_UPDATE_HOSTS", ""); }

bool ProgramFixture::copy_updater(const std::string& from, const std::string& to) {
  return write_file(to, read_file(from)) && plat::make_executable_like(to, from);
}

ChildPtr ProgramFixture::start_updater(const std::string& exe, const std::string& game_dir,
                                       const std::string& output_path) {
  return start_child(exe, {"--gamedir", game_dir, "--console", "--exit-when-done"}, output_path);
}

bool poll(const std::function<bool()>& done, uint32_t timeout_ms, uint32_t step_ms) {
  uint64_t end = plat::tick_ms() + timeout_ms;
  while (!done()) {
    if (plat::tick_ms() > end) return false;
    plat::sleep_ms(step_ms);
  }
  return true;
}
