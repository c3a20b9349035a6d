#pragma once
// The check of one listed file against the disk and the server's digest.
#include <atomic>
#include <cstdint>
#include <string>

#include "core/options.h"
#include "engine/checksum_manifest.h"
#include "engine/md5_cache.h"
#include "plat/http.h"

namespace engine {

struct FileEntry;

// No file of a game folder comes near this (the largest file NTFS holds with its
// usual clusters); a HEAD that announces more is taken as announcing no size.
inline constexpr uint64_t MAX_FILE_SIZE = uint64_t{1} << 44;
inline uint64_t believable_size(uint64_t announced) { return announced <= MAX_FILE_SIZE ? announced : 0; }

// Checks one listed data file against the server: takes its digest from the release's
// manifest when that lists it, else fetches its ".md5" text; compares it with the local
// digest and, when they differ, asks for the size. Writes only this entry and then
// increments checked_count. Runs on a pool worker, with that worker's open session.
// mode says how the local digest is read (a repair hashes every file afresh); context
// gives the switches and whether the folder is a development folder; the local digests
// come from and go to cache. leftovers false: the data folder was found to hold no
// ".tmp" file before the check, so a current file has none to remove (a hundred
// thousand files need not each try).
void check_entry(plat::Session& session, const core::RunContext& context, Md5Cache& cache, FileEntry& entry,
                 std::atomic<uint64_t>& checked_count,
                 const ManifestDigests* manifest = nullptr, const HashMode& mode = HashMode{},
                 bool leftovers = true);

// A partial download of a file that turned out current is of no use any more: its
// ".tmp" goes (not in a check-only run).
void remove_stale_leftover(const core::RunContext& context, const std::string& local_path);

// Progress callback of the check phase: "Checked n of t files" and 10..30 percent.
void check_progress(const std::atomic<uint64_t>& checked_count, uint64_t total);

// What the run does with a checked entry.
enum class CheckOutcome {
  UpToDate,     // nothing logged
  NeedsUpdate,  // "update available" logged; becomes a download job
  KeptLocal,    // development folder: local build newer, kept; counts as kept
  Problem,      // no usable checksum or a failed fetch; counts as a problem
};

// Logs the entry's feed line, if it has one, and classifies it.
CheckOutcome report_entry(const FileEntry& entry);

}  // namespace engine
