#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "core/options.h"
#include "plat/http.h"

// Ranges are asked for in pieces of this size so a broken connection costs at most one piece.
inline constexpr uint64_t RANGE_CHUNK = 33554432;
inline constexpr int32_t DOWNLOAD_ATTEMPT_LIMIT = 40;
inline constexpr int32_t DOWNLOAD_STALL_LIMIT = 5;

// Brings url_path (not yet encoded) to local_path over session through local_path + ".tmp", verifying
// expected_md5 when it is not empty. counter, when given, follows the bytes received and
// is brought back to its old value on failure; without one the detail line shows the
// file's own progress. True when the target now holds the new content.
//
// size is the file's size as the server announced it before (0: unknown). A ".tmp" left
// by an earlier run that is smaller goes on from its end; one of another size is
// verified as it is, and removed when it does not verify. A cancelled download keeps
// what it has for the next run; any other failure removes it.
//
// expected_sha256, when not empty, comes from a signed release together with size: the
// download then stops at exactly that size and is kept only when both digests match.
// A server that sends other bytes would send them again, so a mismatch ends it at once.
// The folders, the game and the pauses are those of context.
bool download_file(plat::Session& session, const RunContext& context, const std::string& url_path,
                   const std::string& local_path, const std::string& expected_md5, const std::string& name,
                   std::atomic<uint64_t>* counter, uint64_t size = 0, const std::string& expected_sha256 = {});

// The feed's reason for a file that is not the one the signed release names.
inline constexpr const char* NOT_SIGNED_FILE = "does not match the signed release";

struct GroupCommit;

// One download and what its caller wants to learn from it.
struct DownloadRequest {
  std::string url_path;      // not yet encoded
  std::string local_path;
  std::string expected_md5;  // empty: not verified
  std::string name;
  // The run's data folder (the folders between it and local_path are made as needed) and
  // the game's path (a running game may hold local_path: it is waited for or asked about).
  std::string data_dir;
  std::string game_exe_path;
  // The run's test seams (the waits between attempts, the writer's hold).
  RunPauses pauses;
  std::atomic<uint64_t>* counter = nullptr;
  uint64_t size = 0;
  // From a signed release, with size its exact size (empty without one).
  std::string expected_sha256;
  // Of the bytes in counter, those that came over the network in this call: a
  // leftover's bytes count toward "done" but not toward the speed.
  std::atomic<uint64_t>* arrived = nullptr;
  // Asked once, when the received body does not match expected_md5: another digest the
  // server publishes for the file, or empty. One that matches the body is accepted.
  std::function<std::string()> second_digest;
  // When given, the verified file goes to this group commit instead of being put in
  // place by the call: download_file's true then means it was handed over, and
  // committed(ok, verified digest) is called once from the committer's thread when the
  // file is in place (ok) or has failed (its reason logged, the counters given back).
  GroupCommit* commit = nullptr;
  std::function<void(bool, const std::string&)> committed;
};

// download_file for a request; verified_md5, when given, receives the digest the file
// was accepted with.
bool download_file(plat::Session& session, const DownloadRequest& request, std::string* verified_md5 = nullptr);

