#pragma once
// One file brought over HTTP into place: the download request and download_file.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "core/options.h"
#include "plat/http.h"

namespace engine {

// Ranges are asked for in pieces of this size so a broken connection costs at most one piece.
inline constexpr uint64_t RANGE_CHUNK = 33554432;
inline constexpr int32_t DOWNLOAD_ATTEMPT_LIMIT = 40;
inline constexpr int32_t DOWNLOAD_STALL_LIMIT = 5;

// The feed's reason for a file that is not the one the signed release names.
inline constexpr const char* NOT_SIGNED_FILE = "does not match the signed release";

struct GroupCommit;

// How a download that was allowed to patch came about.
struct PatchReport {
  bool patched = false;  // built from the old copy and fetched ranges, and verified
  uint64_t fetched = 0;  // bytes that came over the network for it, its block list's included
};

// A patch's local work as it goes, for the progress of its phase (read from another
// thread). The old copy is read whole by the matching pass, then in part for the blocks
// copied from it; until the plan is known, the file may have to be fetched whole.
struct PatchWork {
  std::atomic<uint64_t> to_read{0};  // the old copy's size, once its matching pass starts
  std::atomic<uint64_t> read{0};
  std::atomic<bool> reading{false};
  // When the matching pass started and how long it took (0 while it goes on): the
  // reading's own speed, as the copying that follows is mixed with waiting for the network.
  std::atomic<uint64_t> read_start_ms{0};
  std::atomic<uint64_t> read_ms{0};
  // The plan's bytes to copy from the old copy (set with planned), and those copied.
  std::atomic<bool> planned{false};
  std::atomic<uint64_t> to_copy{0};
  std::atomic<uint64_t> copied{0};
  // No patch after all: what is not in the file yet comes over the network.
  std::atomic<bool> whole{false};
};

// One download, from the caller that wants the file to the last attempt, and what the
// caller wants to learn from it.
struct DownloadRequest {
  std::string url_path{};      // not yet encoded
  std::string local_path{};    // reached through local_path + ".tmp"
  std::string expected_md5{};  // empty: not verified
  std::string name{};
  // The file's size as the server announced it before (0: unknown). With expected_sha256,
  // from a signed release, it is the exact size: the download stops there.
  uint64_t size = 0;
  std::string expected_sha256{};  // empty without a signed release
  // Follows the bytes received and is brought back to its old value on failure; without
  // one the detail line shows the file's own progress.
  std::atomic<uint64_t>* counter = nullptr;
  // Of the bytes in counter, those that came over the network in this call: a
  // leftover's bytes count toward "done" but not toward the speed.
  std::atomic<uint64_t>* arrived = nullptr;
  // Asked once, when the received body does not match expected_md5: another digest the
  // server publishes for the file, or empty. One that matches the body is accepted.
  std::function<std::string()> second_digest{};
  // When given, the verified file goes to this group commit instead of being put in
  // place by the call: download_file's true then means it was handed over, and
  // committed(ok, verified digest) is called once from the committer's thread when the
  // file is in place (ok) or has failed (its reason logged, the counters given back).
  GroupCommit* commit = nullptr;
  std::function<void(bool, const std::string&)> committed{};
  // When given (data files, never an executable): a file of at least the patch size
  // whose server has its block list is built from the old copy at local_path and the
  // ranges it lacks, and patch says so once the file is handed over. Anything amiss
  // with the list, the old copy or the server's ranges makes it a plain download.
  PatchReport* patch = nullptr;
  // When given with patch: the patch's local work, as it goes.
  PatchWork* work = nullptr;
};

// Brings request's file over session, verifying its digests when they are given. True
// when the target now holds the new content (or, with a group commit, was handed over);
// verified_md5, when given, receives the digest the file was accepted with.
//
// A ".tmp" left by an earlier run that is smaller than the announced size goes on from
// its end; one of another size is verified as it is, and removed when it does not
// verify. A cancelled download keeps what it has for the next run; any other failure
// removes it. A server that sends other bytes than a signed release names would send
// them again, so that mismatch ends it at once.
//
// context gives the data folder (the folders between it and local_path are made as
// needed), the game (a running game may hold local_path: it is waited for or asked
// about); the pauses are the run's (engine/pause.h).
bool download_file(plat::Session& session, const core::RunContext& context, const DownloadRequest& request,
                   std::string* verified_md5 = nullptr);

}  // namespace engine
