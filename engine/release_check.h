#pragma once
// A run of a build with release keys: the signed release takes the place of the file
// list and of every checksum text. It is fetched with the file list's host rules, its
// signature checked before a byte of it is parsed, and it is refused when it is older
// than the release this game folder was last updated from or when it has expired.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/checksum_manifest.h"
#include "engine/signed_release.h"

// Remembers the highest release number installed from, beside the MD5 cache.
inline constexpr const char* INSTALLED_RELEASE_NAME = ".fnh_release";

struct ReleaseOutcome {
  std::optional<SignedRelease> release;  // set when the run may go on with it
  bool cancelled = false;                // nothing was logged
  std::string host;                      // with a release: the host that gave it
};

// Fetches and judges the server's release. Without one to go on with, the reason has
// been logged as one Bad line (or the host failure lines), unless cancelled. hosts:
// primary first, then the fallback.
ReleaseOutcome obtain_signed_release(const std::vector<std::string>& hosts, int64_t now);

// The release number recorded in the game folder; 0 when there is none.
uint64_t installed_release();
// Records number after a successful run; a lower number never replaces a higher one.
void remember_installed_release(uint64_t number);

// The release's data paths as a file list text, for the file list's own parser.
std::string release_list_text(const SignedRelease& release);
// Each data path (in manifest_key form) and its signed MD5, for the check.
ManifestDigests release_digests(const SignedRelease& release);
// The signed record of a data path, or null.
const ReleaseFile* signed_file(const SignedRelease& release, const std::string& path);

// Wall-clock time now in Unix seconds.
int64_t unix_now();
