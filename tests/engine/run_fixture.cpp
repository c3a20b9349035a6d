/*
 * Plays one whole update run against a real local server and then checks what it left on disk.
 * SetUp clears the shared state, replaces the retry pauses, starts the server the scenario names
 * and points the context at it. The serve and local helpers fill the two sides and note the bytes
 * in new_files and old_files. run starts the worker and blocks until it ends, so the feed and file
 * checks look at a settled result. TearDown joins the worker before check_invariants walks the
 * game folder and holds it against those two maps.
 */
#include "run_fixture.h"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/names.h"
#include "core/options.h"
#include "engine/download.h"
#include "engine/file_list.h"
#include "engine/md5_cache.h"
#include "engine/pause_testing.h"
#include "engine/self_update.h"
#include "engine/self_update_testing.h"
#include "engine/worker.h"
#include "plat/executable.h"
#include "plat/files.h"
#include "plat/game_running.h"
#include "plat/http_testing.h"
#include "plat/md5.h"
#include "plat/process.h"
#include "plat/time.h"
#include "support/platform_support.h"

using namespace core;
using namespace engine;

namespace fs = std::filesystem;

namespace {

// Guards recorded_waits, which the run's threads may fill through record_wait while the test's
// thread clears or copies it.
std::mutex waits_mutex;
std::vector<uint32_t> recorded_waits;

// Takes the place of the pause before a download retry: it notes the wait asked for and returns at
// once, so a test can check the waits without sitting through them.
void record_wait(uint32_t ms) {
  std::lock_guard<std::mutex> lock(waits_mutex);
  recorded_waits.push_back(ms);
}

void no_wait(uint32_t) {}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Creates the folders above path, one level at a time.
void make_parents(const std::string& path) {
  // Starting at 1 keeps a leading slash from counting as a folder, and of two separators in a row
  // only the first one cuts. "a/b/c.pck" makes "a", then "a/b"; the last part is left alone
  // because no separator follows it.
  for (size_t i = 1; i < path.size(); ++i) {
    if (is_separator(path[i]) && !is_separator(path[i - 1])) plat::make_dir(path.substr(0, i));
  }
}

// Tests the condition before the clock on each pass, so one that is already true succeeds even
// with a timeout of 0, and one that comes true during the last sleep still counts.
bool wait_until(const std::function<bool()>& done, int timeout_ms) {
  uint64_t end = plat::tick_ms() + static_cast<uint64_t>(timeout_ms);
  while (!done()) {
    if (plat::tick_ms() > end) return false;
    plat::sleep_ms(20);
  }
  return true;
}

std::string base_name(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Copies the UTF-8 bytes unchanged into a plain string, the type the file maps use for their keys.
std::string utf8(const std::u8string& text) { return std::string(text.begin(), text.end()); }

}  // namespace

bool ends_with(const std::string& text, const std::string& tail) {
  // The size test comes first because the unsigned subtraction would wrap around for a text
  // shorter than the tail.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::vector<uint32_t> retry_waits() {
  std::lock_guard<std::mutex> lock(waits_mutex);
  return recorded_waits;
}

void RunFixture::SetUpTestSuite() { testsrv::use_test_trust(); }

void RunFixture::SetUp() {
  {
    // The feed and status are global and outlive a scenario; lines left by the previous one would
    // spoil this one's counts.
    std::lock_guard<std::mutex> lock(state_mutex);
    shared_state = SharedState{};
  }
  forget_updated_announcement_for_testing();
  context.game_dir = game.path;
  context.data_dir = join_path(context.game_dir, "dat");
  context.game_exe_path = join_path(context.game_dir, GAME_EXE_NAME);
  context.updater_path = join_path(context.game_dir, UPDATER_EXE_NAME);
  {
    std::lock_guard<std::mutex> lock(waits_mutex);
    recorded_waits.clear();
  }
  // Only the download retries are recorded. The other two pauses vanish without a trace, so
  // retry_waits holds nothing but download waits.
  RunPauses pauses;
  pauses.download_retry = record_wait;
  pauses.file_list_pass = no_wait;
  pauses.md5_retry = no_wait;
  set_run_pauses_for_testing(pauses);

  switch (GetParam().server) {
    case ServerKind::Nginx:
    case ServerKind::NginxIgnoringRanges: {
      testsrv::NginxOptions nginx_options;
      nginx_options.ignore_ranges = GetParam().server == ServerKind::NginxIgnoringRanges;
      nginx = testsrv::start_nginx(server_root.path, nginx_options);
      // A fatal failure here ends SetUp; googletest then skips the scenario's body but still calls
      // TearDown.
      ASSERT_TRUE(nginx) << "nginx did not start";
      host = nginx->host;
      break;
    }
    case ServerKind::Fault:
      fault = testsrv::start_fault_server();
      ASSERT_TRUE(fault) << "the fault server did not start";
      host = fault->host;
      break;
  }
  // The second host names a port with no server behind it, so only the first one can answer.
  context.update_hosts = {host, testsrv::host_with_port(testsrv::unused_port())};
  responder = std::make_unique<Responder>();
  notices = std::make_unique<core::RepaintNotices>(*responder);
}

void RunFixture::TearDown() {
  stop_fake_game();
  // Joins the last run's thread; the run is over, so the cancel request changes nothing.
  stop_worker(120000);
  // Must come after the game has ended and the worker is joined, or files could still change
  // during the walk.
  check_invariants();
  // notices was built on *responder, so it goes first.
  notices.reset();
  responder.reset();
  plat::set_net_timeout_for_testing(0);
  set_run_pauses_for_testing({});
}

// Takes the path with its leading slash. The fault server is keyed by the encoded path, which
// requests and gets encode the same way to find it again. For nginx the slash is cut and a real
// file written: "/dat/a.pck" lands in dat/a.pck under server_root.
void RunFixture::serve(const std::string& url, const std::string& bytes) {
  if (fault) {
    fault->on(plat::url_encode(url), testsrv::file_reply(bytes));
    return;
  }
  std::string path = join_path(server_root.path, url.substr(1));
  make_parents(path);
  ASSERT_TRUE(write_file(path, bytes)) << path;
}

// Leaves new_files alone on purpose: if these bytes ever reached the game folder, check_invariants
// would report them.
void RunFixture::serve_data_with_md5(const std::string& path, const std::string& bytes, const std::string& md5) {
  serve("/dat/" + path, bytes);
  serve("/dat/" + path + ".md5", md5 + "  " + base_name(path) + "\n");
}

void RunFixture::serve_data(const std::string& path, const std::string& bytes) {
  serve_data_with_md5(path, bytes, md5_hex(bytes));
  // Keys are relative to the game folder, not to the server: "maps/b.pck" is kept as
  // "dat/maps/b.pck".
  new_files["dat/" + path] = bytes;
}

void RunFixture::serve_list(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  serve("/dat/filelist.txt", text);
}

void RunFixture::serve_exe(const std::string& bytes) {
  serve(std::string("/client/") + GAME_EXE_NAME, bytes);
  serve(std::string("/client/") + GAME_EXE_NAME + ".md5", md5_hex(bytes) + "\n");
  new_files[GAME_EXE_NAME] = bytes;
}

void RunFixture::serve_updater(const std::string& bytes) {
  serve(std::string("/client/") + UPDATER_EXE_NAME, bytes);
  // This digest text carries a file name after two spaces while the game's is the bare digest, so
  // runs meet both forms.
  serve(std::string("/client/") + UPDATER_EXE_NAME + ".md5", md5_hex(bytes) + "  " + UPDATER_EXE_NAME + "\n");
  new_files[UPDATER_EXE_NAME] = bytes;
}

int RunFixture::requests(const std::string& method, const std::string& url) {
  int n = 0;
  for (const testsrv::RecordedRequest& r : fault->requests()) n += r.method == method && r.path == plat::url_encode(url);
  return n;
}

std::vector<testsrv::RecordedRequest> RunFixture::gets(const std::string& url) {
  std::vector<testsrv::RecordedRequest> out;
  for (const testsrv::RecordedRequest& r : fault->requests())
    if (r.method == "GET" && r.path == plat::url_encode(url)) out.push_back(r);
  return out;
}

std::string RunFixture::local_path(const std::string& rel) const { return join_path(game.path, rel); }

void RunFixture::local_file(const std::string& rel, const std::string& bytes) {
  std::string path = local_path(rel);
  make_parents(path);
  ASSERT_TRUE(write_file(path, bytes)) << path;
  // A second call for the same file replaces the entry, so the old content is whatever the test
  // wrote last.
  old_files[rel] = bytes;
}

void RunFixture::local_exe(const std::string& bytes) { local_file(GAME_EXE_NAME, bytes); }

void RunFixture::current_exe() {
  local_exe("the game, version 1");
  serve_exe("the game, version 1");
}

void RunFixture::expect_new(const std::string& rel) {
  // Checked first because operator[] would add an empty entry for an unknown name, and
  // check_invariants would then take that file for a known one.
  ASSERT_TRUE(new_files.count(rel)) << rel;
  EXPECT_TRUE(read_file(local_path(rel)) == new_files[rel]) << rel << " does not hold the new content";
}

void RunFixture::expect_old(const std::string& rel) {
  // For a file the test never placed, the old state is its absence.
  if (old_files.count(rel)) {
    EXPECT_TRUE(read_file(local_path(rel)) == old_files[rel]) << rel << " does not hold the old content";
  } else {
    EXPECT_FALSE(plat::file_exists(local_path(rel))) << rel << " should not exist";
  }
}

void RunFixture::start_fake_game(const std::vector<std::string>& held) {
  std::string program = test_program("fnh_fake_game");
  std::error_code ec;
  fs::copy_file(fs::path(program), fs::path(context.game_exe_path), fs::copy_options::overwrite_existing, ec);
  ASSERT_FALSE(ec) << ec.message();
  plat::make_executable_like(context.game_exe_path, program);
  std::string exe = read_file(context.game_exe_path);
  // The copy bypassed local_file, so its bytes are entered by hand. serve_exe records the same
  // bytes as new, which leaves the run no update to find for the executable.
  old_files[GAME_EXE_NAME] = exe;
  serve_exe(exe);
  std::vector<std::string> args = {scratch.file("stop"), scratch.file("ready")};
  for (const std::string& rel : held) args.push_back(local_path(rel));
  // stop_fake_game leaves this file behind, and it is the signal to end, so it must be gone before
  // another start.
  plat::remove_file(scratch.file("stop"));
  ASSERT_TRUE(plat::start_process(context.game_exe_path, args, context.game_dir));
  // Set before the two waits: should either assertion fail, TearDown still ends the process.
  game_started = true;
  ASSERT_TRUE(wait_until([&] { return plat::file_exists(scratch.file("ready")); }, 20000));
  ASSERT_TRUE(plat::game_running(context.game_exe_path));
}

void RunFixture::stop_fake_game() {
  // TearDown calls this for every scenario, with or without a game, and again after a test has
  // stopped it itself.
  if (!game_started) return;
  write_file(scratch.file("stop"), "");
  EXPECT_TRUE(wait_until([this] { return !plat::game_running(context.game_exe_path); }, 20000)) << "the fake game did not end";
  game_started = false;
}

void RunFixture::run() {
  start_update(context, *responder);
  wait_for_worker();
}

void RunFixture::wait_for_worker() {
  ASSERT_TRUE(wait_until([] { return !worker_running(); }, 280000)) << "the run did not end";
}

// Returns a copy made under the lock. The counting helpers go through here, so a caller must not
// already hold state_mutex, which cannot be locked twice by one thread.
std::vector<FeedLine> RunFixture::feed() const {
  std::lock_guard<std::mutex> lock(state_mutex);
  return shared_state.feed;
}

SharedState RunFixture::state() const {
  std::lock_guard<std::mutex> lock(state_mutex);
  return shared_state;
}

int RunFixture::run_done() {
  responder->wait_for(plat::MSG_RUN_DONE, 5000);
  // The loop runs on past a match, so after several runs the latest value wins.
  int value = -1;
  for (const RecordedMessage& m : responder->messages())
    if (m.msg == plat::MSG_RUN_DONE) value = static_cast<int>(m.wparam);
  return value;
}

int RunFixture::count_lines(const std::string& text) const {
  int n = 0;
  for (const FeedLine& line : feed()) n += line.text == text;
  return n;
}

std::vector<FeedLine> RunFixture::lines_with_prefix(const std::string& prefix) const {
  std::vector<FeedLine> found;
  for (const FeedLine& line : feed())
    if (line.text.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
  return found;
}

int RunFixture::count_prefix(const std::string& prefix) const {
  return static_cast<int>(lines_with_prefix(prefix).size());
}

// Moves a single cursor through the feed. Each search begins just after the previous match, so a
// line wanted twice has to appear twice, and colour must match as well as text. The first miss
// ends the check, since the cursor is then at the end and later lines could not be found either.
void RunFixture::expect_in_order(const std::vector<FeedLine>& lines) const {
  std::vector<FeedLine> all = feed();
  size_t at = 0;
  for (const FeedLine& want : lines) {
    while (at < all.size() && !(all[at].text == want.text && all[at].color == want.color)) ++at;
    if (at == all.size()) {
      std::string dump;
      for (const FeedLine& line : all) dump += "  [" + line.text + "]\n";
      ADD_FAILURE() << "missing, or out of order: [" << want.text << "] colour " << std::hex << static_cast<uint32_t>(want.color)
                    << "\nfeed:\n"
                    << dump;
      return;
    }
    ++at;
  }
}

// Every file in the game folder holds its old or its new content, nothing is lost, and
// the only temporary files are verified downloads whose replacement failed.
void RunFixture::check_invariants() {
  expect_cache_vouches_truly(game.path);
  std::set<std::string> seen;
  std::error_code ec;
  // The error_code overloads keep the walk from throwing. An error ends it early, and the old
  // files it did not reach are then reported as lost below.
  for (fs::recursive_directory_iterator it(fs::path(game.path), ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    // The generic form has forward slashes on Windows too, so it matches the keys of the maps.
    std::string rel = utf8(it->path().lexically_relative(fs::path(game.path)).generic_u8string());
    std::string bytes = read_file(local_path(rel));
    seen.insert(rel);
    // The updater's own records.
    if (rel == "dat/.fnh_md5cache" || rel == std::string("dat/") + engine::LISTED_RECORD_NAME) continue;
    if (ends_with(rel, ".tmp")) {
      std::string target = rel.substr(0, rel.size() - 4);
      // With allow_partial_tmp any beginning of the new content passes, from no bytes at all to
      // the whole. Otherwise the file must be complete and announced through allow_tmp.
      if (partial_tmp.count(target) && new_files.count(target)) {
        EXPECT_TRUE(new_files[target].compare(0, bytes.size(), bytes) == 0 && bytes.size() <= new_files[target].size())
            << "a partial temporary file that is not the start of the new content: " << rel;
        continue;
      }
      EXPECT_TRUE(allowed_tmp.count(target)) << "temporary file left: " << rel;
      EXPECT_TRUE(new_files.count(target) && bytes == new_files[target]) << "unverified temporary file: " << rel;
      continue;
    }
    // count guards each lookup, so operator[] never adds an entry while the folder is being
    // judged.
    bool is_old = old_files.count(rel) && bytes == old_files[rel];
    bool is_new = new_files.count(rel) && bytes == new_files[rel];
    // Either content will do here, as a run may rightly leave a file alone. Which of the two a
    // scenario wants is for expect_new and expect_old to say.
    if (old_files.count(rel) || new_files.count(rel)) {
      EXPECT_TRUE(is_old || is_new) << rel << " holds neither its old nor its new content (" << bytes.size()
                                    << " bytes)";
    } else {
      EXPECT_TRUE(extra_files.count(rel)) << "unexpected file: " << rel;
    }
  }
  // Only old files are required: a served file may never have arrived, but one that was present
  // must not disappear.
  for (const auto& [rel, bytes] : old_files) EXPECT_TRUE(seen.count(rel)) << "lost: " << rel;
}
