#pragma once
// The updater's own update: checking, downloading and swapping in a newer updater.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/options.h"
#include "engine/md5_cache.h"
#include "engine/version_marker.h"
#include "plat/http.h"

namespace engine {

// "--updated", the carried-over switches (a bandwidth cap as its bytes per second),
// "--gamedir" and context's game folder.
std::vector<std::string> restart_arguments(const core::RunContext& context);

// True once a newer updater has been started to carry on with the run: this process's
// own run then ended as well as that one will. Any thread.
bool successor_started();

// With --console or --exit-when-done a script or a launcher reads the run's result from this
// process's exit code, so the process that started a successor waits for it and ends with its
// code (the successor writes into the same terminal and log). The window alone hands over.
bool waits_for_successor(const core::Options& options);
// The successor's exit code once it has ended; 1 when none was started to be waited for.
// UI thread, once.
int wait_for_successor();
// Passes a request to stop (SIGTERM) on to the successor being waited for.
void pass_stop_to_successor();

// What a check-only run learns of the server's updater without downloading it.
struct UpdaterOffer {
  bool differs = false;  // its digest is not this updater's and was not turned down before
  uint64_t size = 0;     // as the server announced it; 0 when unknown
};

// True only when a newer updater has been put in place and started; the run must
// then end and the window close. A check-only run only says whether the server's
// differs, in offer, as its version is known only once it is downloaded. Asks the
// server over session. The updater is the one at context's updater_path; a server
// updater found not newer is remembered in cache.
bool self_update(plat::Session& session, const core::RunContext& context, Md5Cache& cache, UpdaterOffer* offer = nullptr);
// The same with the updater a signed release names: no checksum text is asked for, and
// only a download of exactly that file is installed.
struct ReleaseFile;
// version: the updater's version as the signed release lists it, which a check-only run
// names (and a version not newer than this updater's is no update).
bool self_update_signed(plat::Session& session, const core::RunContext& context, Md5Cache& cache,
                        const ReleaseFile& updater, uint64_t version, UpdaterOffer* offer = nullptr);

}  // namespace engine
