#pragma once
// Fetching the release's checksum manifest from the host that gave the file list.
#include <vector>

#include "engine/checksum_manifest.h"
#include "plat/http.h"

namespace engine {

struct FileEntry;

// Asks the host that delivered the file list (the session's host) for the release's
// checksum manifest, once, and writes one session-log line saying whether the check
// takes its digests from there. Empty when the manifest is absent, unusable or the
// request was cancelled: every listed file then asks for its own ".md5" text, as a
// server without a manifest expects.
ManifestDigests fetch_manifest(plat::Session& session, const std::vector<FileEntry>& entries);

}  // namespace engine
