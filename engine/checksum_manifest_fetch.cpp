/*
 * Gets the checksum manifest in one size-limited request and passes it on only when the whole text
 * arrived and parsed. Each failure returns an empty table, so a caller cannot tell the causes
 * apart; apart from a cancel, the log gives the reason.
 */
#include "engine/checksum_manifest_fetch.h"

#include "core/log.h"
#include "core/strings.h"
#include "engine/file_list.h"
#include "engine/limited_fetch.h"
#include "plat/tls.h"

namespace engine {

namespace {

// Counts list entries, not manifest lines: a path listed twice counts twice, and manifest names
// outside the list add nothing.
size_t listed_in(const ManifestDigests& digests, const std::vector<FileEntry>& entries) {
  size_t found = 0;
  for (const FileEntry& entry : entries) found += digests.count(manifest_key(entry.path));
  return found;
}

void log_not_used(const std::string& reason) {
  core::log_session_only(std::string("Checksums: one request per file (") + MANIFEST_PATH + ": " + reason + ")");
}

}  // namespace

ManifestDigests fetch_manifest(plat::Session& session, const std::vector<FileEntry>& entries) {
  LimitedBody body = fetch_limited(session, MANIFEST_PATH, MANIFEST_LIMIT);
  if (body.result.net == plat::Net::Cancelled) return {};
  // Tested before the general result, so an oversized answer is logged by its size whatever net
  // holds.
  if (body.oversized) {
    log_not_used(core::string_printf("larger than %zu MiB", MANIFEST_LIMIT / 1048576));
    return {};
  }
  if (body.result.net != plat::Net::Ok) {
    log_not_used(plat::fetch_error_text(body.result));
    return {};
  }
  // Some clients end a body cut short by the server as if it were complete. A text cut
  // at a line end would still parse, just without its last files.
  if (body.cut_short()) {
    log_not_used(core::string_printf("answer cut short at %zu of %zu bytes", body.text.size(), body.announced));
    return {};
  }
  ManifestParse parsed = parse_manifest(body.text);
  // An entry's name has at least one character, so an empty conflict can only mean a malformed
  // line.
  if (!parsed.ok && !parsed.conflict.empty()) {
    log_not_used(core::string_printf("line %zu gives %s a second, different digest", parsed.bad_line,
                               parsed.conflict.c_str()));
    return {};
  }
  if (!parsed.ok) {
    log_not_used(core::string_printf("line %zu is not in md5sum's format", parsed.bad_line));
    return {};
  }
  core::log_session_only(core::string_printf("Checksums: %s covers %zu of %zu listed files", MANIFEST_PATH,
                                 listed_in(parsed.digests, entries), entries.size()));
  // A member is not moved implicitly on return; without std::move the table would be copied.
  return std::move(parsed.digests);
}

}  // namespace engine
