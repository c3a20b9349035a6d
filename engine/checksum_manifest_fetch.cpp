#include "engine/checksum_manifest_fetch.h"

#include "core/log.h"
#include "core/strings.h"
#include "engine/file_list.h"
#include "plat/tls.h"

namespace {

struct Body {
  plat::Net result = plat::Net::Error;
  int32_t code = 0;
  bool oversized = false;
  size_t announced = 0;
  std::string text;
};

Body get_manifest(plat::Session& session) {
  Body body;
  plat::ChunkSink sink = [&body](const uint8_t* data, size_t count, size_t total) {
    // An announced size over the limit is refused before anything is kept.
    if (total > MANIFEST_LIMIT || count > MANIFEST_LIMIT - body.text.size()) {
      body.oversized = true;
      return false;
    }
    body.announced = total;
    if (body.text.empty() && total > 0) body.text.reserve(total);
    body.text.append(reinterpret_cast<const char*>(data), count);
    return true;
  };
  body.result = plat::http_get(session, plat::url_encode(MANIFEST_PATH), 0, 0, sink, body.code);
  return body;
}

size_t listed_in(const ManifestDigests& digests, const std::vector<FileEntry>& entries) {
  size_t found = 0;
  for (const FileEntry& entry : entries) found += digests.count(manifest_key(entry.path));
  return found;
}

void log_not_used(const std::string& reason) {
  log_session_only(std::string("Checksums: one request per file (") + MANIFEST_PATH + ": " + reason + ")");
}

}  // namespace

ManifestDigests fetch_manifest(plat::Session& session, const std::vector<FileEntry>& entries) {
  Body body = get_manifest(session);
  if (body.result == plat::Net::Cancelled) return {};
  if (body.oversized) {
    log_not_used(string_printf("larger than %zu MiB", MANIFEST_LIMIT / 1048576));
    return {};
  }
  if (body.result != plat::Net::Ok) {
    log_not_used(plat::fetch_error_text(body.result, body.code));
    return {};
  }
  // Some clients end a body cut short by the server as if it were complete. A text cut
  // at a line end would still parse, just without its last files.
  if (body.announced != 0 && body.text.size() != body.announced) {
    log_not_used(string_printf("answer cut short at %zu of %zu bytes", body.text.size(), body.announced));
    return {};
  }
  ManifestParse parsed = parse_manifest(body.text);
  if (!parsed.ok) {
    log_not_used(string_printf("line %zu is not in md5sum's format", parsed.bad_line));
    return {};
  }
  log_session_only(string_printf("Checksums: %s covers %zu of %zu listed files", MANIFEST_PATH,
                                 listed_in(parsed.digests, entries), entries.size()));
  return std::move(parsed.digests);
}
