#pragma once
// A run of a build with release keys: the signed release takes the place of the file
// list and of every checksum text. It is fetched with the file list's host rules, its
// signature checked before a byte of it is parsed, and it is refused when it is older
// than the release this game folder was last updated from or when it has expired.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/options.h"
#include "engine/checksum_manifest.h"
#include "engine/own_files.h"
#include "engine/signed_release.h"

namespace engine {

// What a run keeps of the release's data files: each path with its signed MD5 (the
// check's table) and its size and SHA-256, a few dozen bytes a file where the parsed
// records with their texts take a few hundred.
struct ReleaseIndex {
  struct Record {
    uint64_t size = 0;
    std::array<uint8_t, 32> sha256{};
  };
  ManifestDigests digests;      // the paths in the release's order, which is the table's
  std::vector<Record> records;  // one per slot of digests
};
// Adds a data file's record; the files come in the release's order.
void index_file(ReleaseIndex& index, const ReleaseFile& file);

struct ReleaseOutcome {
  std::optional<SignedRelease> release;  // set when the run may go on with it; no files
  ReleaseIndex index;                    // its data files
  bool cancelled = false;                // nothing was logged
  bool unreachable = false;              // no host answered: nothing was refused
  std::string host;                      // with a release: the host that gave it
};

// Fetches and judges the server's release. Without one to go on with, the reason has
// been logged as one Bad line (or the host failure lines), unless cancelled. The hosts
// are context's.
ReleaseOutcome obtain_signed_release(const core::RunContext& context, int64_t now);

// The release number recorded in the data folder; 0 when there is none.
// Each channel keeps its own record (channel_file_name).
uint64_t installed_release(const std::string& data_dir, const std::string& channel = {});
// Records number after a successful run; a lower number never replaces a higher one.
void remember_installed_release(const std::string& data_dir, uint64_t number, const std::string& channel = {});

// The release's data paths as a file list text, for the file list's own parser.
std::string release_list_text(const ReleaseIndex& index);

// The size and SHA-256 (64 lower-case hex characters) signed for a data path; false
// when the release does not name it.
bool signed_record(const ReleaseIndex& index, const std::string& path, uint64_t& size, std::string& sha256);


}  // namespace engine
