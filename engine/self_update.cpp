#include "engine/pause.h"
#include "engine/self_update.h"
#include "engine/self_update_testing.h"

#include <atomic>
#include <cstdio>
#include <string_view>

#include "core/log.h"
#include "core/names.h"
#include "core/options.h"
#include "core/shared_state.h"
#include "core/strings.h"
#include "engine/download.h"
#include "engine/file_list.h"
#include "engine/local_check.h"
#include "engine/md5_cache.h"
#include "engine/md5_text.h"
#include "engine/signed_release.h"
#include "plat/executable.h"
#include "plat/files.h"
#include "plat/http.h"
#include "plat/md5.h"
#include "plat/process.h"
#include "plat/sha256.h"
#include "plat/time.h"

namespace engine {

namespace {

// Set once, by the run that started the successor.
std::atomic<bool> successor_start_seen{false};
// The successor to wait for: written before successor_start_seen is set, read after it.
plat::StartedProcess successor;

constexpr int OLD_COPY_ATTEMPTS = 20;
constexpr uint32_t OLD_COPY_WAIT_MS = 100;

void remove_old_copy(const std::string& old_path) {
  for (int i = 0; i < OLD_COPY_ATTEMPTS; ++i) {
    // The previous process may still be running from it for a moment.
    if (!plat::file_exists(old_path) || plat::remove_file(old_path)) return;
    plat::sleep_ms(OLD_COPY_WAIT_MS);
  }
}

bool rejected_before(Md5Cache& cache, const std::string& md5) {
  std::lock_guard<std::mutex> lock(cache.mutex);
  return cache.rejected_updater == md5;
}

void remember_rejected(const core::RunContext& context, Md5Cache& cache, const std::string& md5) {
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.rejected_updater = md5;
    cache.dirty = true;
  }
  save_md5_cache(cache, context.data_dir);
}

std::string version_text(uint64_t version) {
  return core::string_printf("%u.%u.%u", static_cast<unsigned>(version >> 40),
                       static_cast<unsigned>((version >> 20) & 0xFFFFF), static_cast<unsigned>(version & 0xFFFFF));
}

void carry_on_with_this_updater(const std::string& why) {
  core::log_line(why + " - the game update goes on with this updater", core::FeedColor::Bad);
}

// The successor appends to this session's log, which Windows refuses while this process
// still holds it for writing: it is closed, after its last line, before the start, and
// taken back should the start fail.
bool start_successor(const core::RunContext& context) {
  const bool had_log = core::session_log_open();
  core::close_session_log();
  plat::StartedProcess* waitable = waits_for_successor(context.options) ? &successor : nullptr;
  if (plat::start_process(context.updater_path, restart_arguments(context), context.game_dir, waitable)) {
    successor_start_seen = true;
    return true;
  }
  if (had_log) core::resume_session_log(plat::open_file(core::session_log_path(context.game_dir), "ab").value_or(nullptr));
  return false;
}

// Puts the new executable in place of the running one and starts it. A swap that
// fails (a virus scanner holding the running executable) keeps the verified copy for
// the next run.
bool swap_and_restart(const core::RunContext& context, const std::string& new_path, uint64_t offered) {
  const std::string& updater_path = context.updater_path;
  const std::string old_path = updater_path + ".old";
  const std::string version = version_text(offered);
  // A copy that could not be made startable would leave no working updater behind.
  if (!plat::make_executable_like(new_path, updater_path)) {
    plat::remove_file(new_path);
    carry_on_with_this_updater("New updater " + version + " could not be made startable");
    return false;
  }
  plat::Result<void> moved = plat::move_running_executable(new_path, updater_path, old_path);
  if (!moved) {
    carry_on_with_this_updater(core::string_printf("New updater %s could not be put in place (error %ld)",
                                             version.c_str(), static_cast<long>(moved.error().code)));
    return false;
  }
  core::log_line("New updater " + version + " - restarting it...", core::FeedColor::Notice);
  if (start_successor(context)) return true;
  carry_on_with_this_updater("New updater " + version + " could not be started");
  return false;
}

std::atomic<MarkerReader> marker_reader{nullptr};

std::optional<uint64_t> read_marker(const std::string& path) {
  MarkerReader reader = marker_reader.load();
  return reader ? reader(path) : read_version_marker(path);
}

}  // namespace

void set_marker_reader_for_testing(MarkerReader reader) { marker_reader.store(reader); }

std::vector<std::string> restart_arguments(const core::RunContext& context) {
  const core::Options& options = context.options;
  std::vector<std::string> args{"--updated"};
  if (options.launch) args.push_back("--launch");
  if (options.exit_when_done) args.push_back("--exit-when-done");
  if (options.console) args.push_back("--console");
  if (options.verify) args.push_back("--verify");
  if (options.progress == core::ProgressFormat::Json) {
    args.push_back("--progress");
    args.push_back("json");
  }
  if (options.max_rate != 0) {
    args.push_back("--max-rate");
    args.push_back(std::to_string(options.max_rate));
  }
  if (!options.channel.empty()) {
    args.push_back("--channel");
    args.push_back(options.channel);
  }
  args.push_back("--gamedir");
  args.push_back(context.game_dir);
  return args;
}

namespace {
// Set once "Updater was updated." has been logged, in the first run of a process started
// with "--updated".
std::atomic<bool> updated_announced{false};
}  // namespace

void forget_updated_announcement_for_testing() { updated_announced = false; }

bool successor_started() { return successor_start_seen.load(); }

bool waits_for_successor(const core::Options& options) { return options.console || options.exit_when_done; }

int wait_for_successor() {
  if (!successor_started() || successor.id == 0) return 1;
  return plat::wait_process(successor);
}

void pass_stop_to_successor() {
  if (successor_started()) plat::pass_stop_on(successor);
}

namespace {

// What the server offers as the updater: its MD5 and, from a signed release, its size
// and SHA-256.
struct OfferedUpdater {
  std::string md5;
  uint64_t size = 0;
  std::string sha256;
  uint64_t version = 0;  // as a signed release lists it; 0: known only once downloaded
};

// A copy that an earlier run downloaded and verified but could not swap in is used as
// it is; one from a signed release must match all that the release says of it.
bool new_copy_ready(const std::string& new_path, const OfferedUpdater& offer, core::StopToken stop) {
  if (!plat::file_exists(new_path)) return false;
  if (offer.sha256.empty()) return plat::md5_file(new_path, stop).value_or("") == offer.md5;
  plat::Result<plat::FileDigests> digests = plat::file_digests(new_path, stop);
  return digests && digests->size == offer.size && digests->md5 == offer.md5 && digests->sha256 == offer.sha256;
}

void start_self_update(const core::RunContext& context) {
  remove_old_copy(context.updater_path + ".old");
  // The restarted process may run many updates; the news belongs to its first one.
  if (context.options.updated && !updated_announced.exchange(true)) core::log_line("Updater was updated.", core::FeedColor::Good);
}

// The size the server announces for its updater, so that a download cut short by an
// earlier run goes on from its end; 0 when unknown.
uint64_t announced_size(plat::Session& session, const std::string& server_path) {
  return believable_size(plat::http_head(session, plat::url_encode(server_path)).size);
}

bool install_offered(plat::Session& session, const core::RunContext& context, Md5Cache& cache, const OfferedUpdater& offer,
                     UpdaterOffer* check_only_offer) {
  const std::string& updater_path = context.updater_path;
  std::string server_path = std::string("/client/") + core::UPDATER_EXE_NAME;
  std::string new_path = updater_path + ".new";
  if (plat::md5_file(updater_path, context.stop).value_or("") == offer.md5 || rejected_before(cache, offer.md5)) {
    // A download of a copy that is no longer wanted would never be continued.
    remove_stale_leftover(context, new_path);
    return false;
  }
  const uint64_t size = offer.size != 0 ? offer.size : announced_size(session, server_path);
  // A check-only run writes nothing, and a restarted updater would not stay check-only.
  if (context.options.check_only) {
    if (offer.version != 0) {
      // The signed release names the version: one that is not newer would not be installed.
      if (offer.version <= parse_version(core::UPDATER_VERSION)) return false;
      core::log_line(std::string(core::UPDATER_EXE_NAME) + ": updater " + version_text(offer.version) +
                         " available (this is " + core::UPDATER_VERSION + ")",
                     core::FeedColor::Notice);
    } else {
      core::log_line(std::string(core::UPDATER_EXE_NAME) + ": the server's updater differs from this one (its version "
                                                             "is known only once it is downloaded)",
                     core::FeedColor::Notice);
    }
    if (check_only_offer) *check_only_offer = UpdaterOffer{true, size};
    return false;
  }

  core::set_status("Checking for a new updater...");
  DownloadRequest request;
  request.url_path = server_path;
  request.local_path = new_path;
  request.expected_md5 = offer.md5;
  request.name = "updater";
  request.size = size;
  request.expected_sha256 = offer.sha256;
  if (!new_copy_ready(new_path, offer, context.stop) && !download_file(session, context, request)) {
    plat::remove_file(new_path);
    return false;
  }

  uint64_t current = parse_version(core::UPDATER_VERSION);
  std::optional<uint64_t> marker = read_marker(new_path);
  if (!marker) {
    // Perhaps a scanner held the file: nothing is known about the copy, so it is not
    // rejected and the next run looks at it again.
    core::log_line("  could not read the new updater - trying again next time", core::FeedColor::Bad);
    plat::remove_file(new_path);
    return false;
  }
  uint64_t offered = *marker;
  if (offered > current) return swap_and_restart(context, new_path, offered);
  plat::remove_file(new_path);
  remember_rejected(context, cache, offer.md5);
  return false;
}

}  // namespace

bool self_update(plat::Session& session, const core::RunContext& context, Md5Cache& cache, UpdaterOffer* offer) {
  start_self_update(context);
  std::string text;
  if (fetch_md5_text(session, std::string("/client/") + core::UPDATER_EXE_NAME + ".md5", text, run_pauses().md5_retry).net != plat::Net::Ok)
    return false;
  std::string md5 = first_token_lower(text);
  if (!usable_md5(md5)) return false;
  return install_offered(session, context, cache, OfferedUpdater{md5, 0, std::string()}, offer);
}

bool self_update_signed(plat::Session& session, const core::RunContext& context, Md5Cache& cache,
                        const ReleaseFile& updater, uint64_t version, UpdaterOffer* offer) {
  start_self_update(context);
  return install_offered(session, context, cache, OfferedUpdater{updater.md5, updater.size, updater.sha256, version},
                         offer);
}

}  // namespace engine
