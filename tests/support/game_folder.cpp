#include "support/game_folder.h"

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "core/names.h"
#include "engine/md5_cache.h"
#include "plat/files.h"
#include "plat/game_running.h"
#include "plat/process.h"
#include "support/platform_support.h"
#include "support/temp_dir.h"

using namespace core;

namespace {

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

GameFolder::GameFolder() {
  std::string& game_dir = context.game_dir;
  // Temporary folder names repeat across test processes; a game started by another
  // process from an earlier folder of the same name must not look like this one's.
  game_dir = join_path(dir.path, "game_" + std::to_string(std::random_device{}()));
  plat::make_dir(game_dir);
  context.data_dir = join_path(game_dir, "dat");
  plat::make_dir(context.data_dir);
  context.game_exe_path = join_path(game_dir, GAME_EXE_NAME);
  context.updater_path = join_path(game_dir, UPDATER_EXE_NAME);
  context.stop = core::StopToken(stop);
  clear_feed();
}

GameFolder::~GameFolder() = default;

std::vector<FeedLine> feed() {
  std::lock_guard<std::mutex> lock(state_mutex);
  return shared_state.feed;
}

void clear_feed() {
  std::lock_guard<std::mutex> lock(state_mutex);
  shared_state = SharedState{};
}

std::string status_text() {
  std::lock_guard<std::mutex> lock(state_mutex);
  return shared_state.status;
}

std::string detail_text() {
  std::lock_guard<std::mutex> lock(state_mutex);
  return shared_state.detail;
}

int32_t progress_value() {
  std::lock_guard<std::mutex> lock(state_mutex);
  return shared_state.progress;
}

bool wait_for_file(const std::string& path, int timeout_ms) {
  for (int waited = 0; waited < timeout_ms; waited += 20) {
    if (plat::file_exists(path)) return true;
    pause_ms(20);
  }
  return plat::file_exists(path);
}

std::string wait_for_record(const std::string& path, int timeout_ms) {
  for (int waited = 0; waited < timeout_ms; waited += 20) {
    std::string text = read_file(path);
    if (!text.empty()) return text;
    pause_ms(20);
  }
  return read_file(path);
}

FakeGame::FakeGame(const std::string& where) : folder(where), exe(join_path(where, GAME_EXE_NAME)) {
  for (const char* mark : {"started", "stop", "exited"}) plat::remove_file(join_path(folder, mark));
  std::error_code ec;
  std::filesystem::copy_file(test_program("fnh_game_stub"), exe, std::filesystem::copy_options::overwrite_existing,
                             ec);
  installed = !ec;
}

bool FakeGame::start() { return installed && plat::start_process(exe, {}, folder) && wait_started(); }

bool FakeGame::wait_started() {
  started = wait_for_file(join_path(folder, "started"), 15000);
  return started;
}

bool FakeGame::stop() {
  if (!started || stopped) return stopped;
  write_file(join_path(folder, "stop"), "");
  stopped = wait_for_file(join_path(folder, "exited"), 15000);
  // The mark is written just before the process ends; a test that goes on to ask about
  // the game must not still see it. Windows lets go of a program's file only once the
  // process has ended; elsewhere the game's own folder is watched until it is gone.
  for (int i = 0; stopped && i < 250 && plat::file_exists(exe) && !plat::remove_file(exe); ++i) pause_ms(20);
  for (int i = 0; stopped && i < 250 && plat::game_running(exe); ++i) pause_ms(20);
  return stopped;
}

FakeGame::~FakeGame() { stop(); }
