#include "engine/local_check.h"

#include <algorithm>
#include <string>

#include "core/log.h"
#include "core/shared_state.h"
#include "core/strings.h"
#include "engine/file_list.h"
#include "engine/md5_cache.h"
#include "engine/md5_text.h"
#include "engine/pause.h"
#include "plat/files.h"
#include "plat/http.h"
#include "plat/tls.h"

namespace engine {

namespace {

// In a development folder a file edited locally after the server's copy was made is
// the developer's newer build and must not be overwritten.
bool local_build_newer(const core::RunContext& context, const FileEntry& entry, int64_t server_modified) {
  if (!context.dev_folder || context.options.overwrite_local || server_modified == 0) return false;
  plat::Result<plat::FileFacts> facts = plat::file_info(local_path_of(context.data_dir, entry));
  return facts && facts->unix_seconds > server_modified;
}

void ask_size(plat::Session& session, const core::RunContext& context, FileEntry& entry) {
  plat::HeadResult head = plat::http_head(session, plat::url_encode("/dat/" + entry.path));
  entry.remote_size = believable_size(head.size);
  entry.local_newer = local_build_newer(context, entry, head.modified);
}

// The manifest's digest counts as the file's own ".md5" text answered with it.
bool digest_from_manifest(FileEntry& entry, const ManifestDigests* manifest) {
  if (!manifest) return false;
  // Most paths are in the manifest's form already: no key is made for them.
  const core::Md5Digest* found = entry.path.find('\\') == std::string::npos
                               ? manifest_digest(*manifest, entry.path)
                               : manifest_digest(*manifest, manifest_key(entry.path));
  if (!found) return false;
  entry.md5 = {plat::Net::Ok, 0, 0};
  entry.server_md5 = core::md5_text(*found);
  entry.md5_from_manifest = true;
  return true;
}

}  // namespace

void remove_stale_leftover(const core::RunContext& context, const std::string& local_path) {
  // A check-only run writes nothing at all.
  if (context.options.check_only) return;
  const std::string tmp = local_path + ".tmp";
  if (plat::remove_file(tmp)) core::log_session_only("Removed the leftover " + tmp);
}

void check_entry(plat::Session& session, const core::RunContext& context, Md5Cache& cache, FileEntry& entry,
                 std::atomic<uint64_t>& checked_count, const ManifestDigests* manifest, const HashMode& mode,
                 bool leftovers) {
  if (!digest_from_manifest(entry, manifest)) {
    std::string text;
    entry.md5 = fetch_md5_text(session, "/dat/" + entry.path + ".md5", text, run_pauses().md5_retry);
    if (entry.md5.net == plat::Net::Ok) entry.server_md5 = first_token_lower(text);
  }
  if (usable_md5(entry.server_md5)) {
    const std::string local_path = local_path_of(context.data_dir, entry);
    std::string local = local_md5(cache, "dat/" + entry.path, local_path, mode);
    if (local != entry.server_md5) {
      entry.needs_update = true;
      ask_size(session, context, entry);
    } else if (leftovers) {
      remove_stale_leftover(context, local_path);
    }
  }
  entry.checked = true;
  checked_count.fetch_add(1);
}

void check_progress(const std::atomic<uint64_t>& checked_count, uint64_t total) {
  uint64_t done = checked_count.load();
  core::set_counts(core::RunCounts{"checking", done, total, 0, 0, 0});
  core::set_detail(core::string_printf("Checked %zu of %zu files", static_cast<size_t>(done), static_cast<size_t>(total)));
  core::set_progress(static_cast<int32_t>(10 + done * 20 / std::max<uint64_t>(total, 1)));
}

CheckOutcome report_entry(const FileEntry& entry) {
  if (entry.checked && usable_md5(entry.server_md5)) {
    if (entry.local_newer) {
      core::log_line(entry.path + ": your local build is newer than the server's - kept", core::FeedColor::Notice);
      return CheckOutcome::KeptLocal;
    }
    if (entry.needs_update) {
      core::log_line(entry.path + ": update available", core::FeedColor::Notice);
      return CheckOutcome::NeedsUpdate;
    }
    return CheckOutcome::UpToDate;
  }
  bool no_checksum =
      entry.checked && (entry.md5.net == plat::Net::Ok || entry.md5.net == plat::Net::NotFound);
  std::string reason = no_checksum ? ": no checksum on server - skipped"
                                   : ": " + plat::fetch_error_text(entry.md5);
  core::log_line(entry.path + reason, core::FeedColor::Bad);
  return CheckOutcome::Problem;
}

}  // namespace engine
