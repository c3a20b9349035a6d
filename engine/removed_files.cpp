#include "engine/removed_files.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "core/log.h"
#include "engine/leftovers.h"
#include "engine/path_rules.h"
#include "plat/files.h"

namespace engine {

namespace {

// Each channel keeps its own record, as it keeps its own cache.
std::string record_path(const core::RunContext& context) {
  return core::join_path(context.data_dir, core::channel_file_name(LISTED_RECORD_NAME, context.options.channel));
}

std::string read_record(const core::RunContext& context) {
  plat::Result<std::FILE*> opened = plat::open_file(record_path(context), "rb");
  if (!opened) return std::string();
  std::FILE* file = *opened;
  std::string text;
  char block[65536];
  for (size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) text.append(block, n);
  std::fclose(file);
  return text;
}

// Through the record's ".tmp", so that a crash leaves the old record or the new one.
void write_record(const core::RunContext& context, const std::string& text) {
  const std::string path = record_path(context);
  const std::string tmp = path + ".tmp";
  plat::Result<std::FILE*> opened = plat::open_file(tmp, "wb");
  if (!opened) return;
  std::FILE* file = *opened;
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  ok = std::fclose(file) == 0 && ok;
  if (!ok || !plat::move_replace(tmp, path)) (void)plat::remove_file(tmp);
}

std::vector<std::string> record_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    if (lf == std::string::npos) lf = text.size();
    std::string line = text.substr(start, lf - start);
    // A record edited by hand never reaches outside the data folder.
    if (!line.empty() && listed_path_refusal(line).empty()) lines.push_back(std::move(line));
    start = lf + 1;
  }
  return lines;
}

bool skipped(const core::RunContext& context) {
  return context.dev_folder || context.options.check_only || context.data_dir.empty();
}

}  // namespace

std::vector<DelistedFile> note_delisted_files(const core::RunContext& context, Md5Cache& cache,
                                             const std::vector<FileEntry>& entries) {
  std::vector<DelistedFile> delisted;
  // An empty list (a server answering with an empty body) must not take the game with it.
  if (skipped(context) || entries.empty()) return delisted;
  std::vector<uint64_t> listed;
  listed.reserve(entries.size());
  std::string record;
  for (const FileEntry& entry : entries) {
    listed.push_back(listed_key_hash(same_file_key(entry.path)));
    record += entry.path;
    record += '\n';
  }
  std::sort(listed.begin(), listed.end());
  const std::string old_record = read_record(context);
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    for (std::string& path : record_lines(old_record)) {
      if (std::binary_search(listed.begin(), listed.end(), listed_key_hash(same_file_key(path)))) continue;
      auto it = cache.entries.find(lower_ascii("dat/" + path));
      // A file the cache never saw is not known to be the release's: it stays.
      if (it == cache.entries.end()) continue;
      record += path;
      record += '\n';
      delisted.push_back(DelistedFile{std::move(path), it->second.size, it->second.write_time});
    }
  }
  if (record != old_record) write_record(context, record);
  return delisted;
}

void remove_delisted_files(const core::RunContext& context, const std::vector<DelistedFile>& files) {
  if (skipped(context) || files.empty()) return;
  std::vector<std::string> handled;
  for (const DelistedFile& file : files) {
    const std::string path = core::join_path(context.data_dir, file.path);
    // Changed since the updater checked it (a mod, the game's own writing): no longer
    // the release's file, so it is left alone and no longer answered for.
    plat::Result<plat::FileFacts> facts = plat::file_info(path);
    if (!facts || facts->size != file.size || facts->write_ticks != file.write_time) {
      handled.push_back(file.path);
      continue;
    }
    // One that cannot go now (held open, say) stays in the record: the next run that
    // ends well tries again.
    if (!plat::remove_file(path)) continue;
    core::log_line("  " + file.path + ": no longer part of the game - removed", core::FeedColor::Muted);
    handled.push_back(file.path);
  }
  if (handled.empty()) return;
  std::sort(handled.begin(), handled.end());
  std::string record;
  for (const std::string& line : record_lines(read_record(context))) {
    if (std::binary_search(handled.begin(), handled.end(), line)) continue;
    record += line;
    record += '\n';
  }
  write_record(context, record);
}

}  // namespace engine
