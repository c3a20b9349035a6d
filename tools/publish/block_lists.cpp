/*
 * Gives each large data file of a plan a block list on the site, stored under the file's MD5.
 * Writing skips lists the site already holds in usable form, describes the blocks of the others
 * from their sources, and moves each finished list from staging into place. Cleaning up works from
 * the same selection of files, so what one step writes the other keeps.
 */
#include "tools/publish/block_lists.h"

#include <set>
#include <system_error>

#include "engine/block_list.h"
#include "engine/block_list_file.h"
#include "tools/publish/site_files.h"

namespace fs = std::filesystem;

namespace publish {

namespace {

bool is_data_file(const PlannedFile& file) { return file.site_path.compare(0, 4, "dat/") == 0; }

// An empty result stands for a missing, unreadable, oversized or empty file alike. The limit is
// checked before the buffer is allocated.
std::string read_whole(const fs::path& path, uint64_t limit) {
  std::error_code ec;
  uint64_t size = fs::file_size(path, ec);
  if (ec || size > limit) return std::string();
  std::string bytes;
  std::FILE* file = std::fopen(path.string().c_str(), "rb");
  if (!file) return std::string();
  bytes.resize(static_cast<size_t>(size));
  size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  bytes.resize(got);
  return bytes;
}

// The site already holds a usable list for this file (a list is named by its file's
// content, so one that reads as that file's list is that list).
bool site_holds_list(const fs::path& target, const PlannedFile& file) {
  std::string text = read_whole(target, engine::block_list_limit(file.size));
  return !text.empty() && engine::parse_block_list(text, file.size, file.md5, "").ok();
}

}  // namespace

// The pointers lead into plan.files, so the plan must outlive them and its files must not be
// moved.
std::vector<const PlannedFile*> files_with_block_lists(const PublishPlan& plan) {
  std::vector<const PlannedFile*> files;
  for (const PlannedFile& file : plan.files)
    if (is_data_file(file) && file.size >= engine::PATCH_MIN_FILE_SIZE) files.push_back(&file);
  return files;
}

bool write_block_lists(const PublishPlan& plan, const fs::path& staging, std::vector<std::string>& errors) {
  const fs::path folder = plan.request.out / BLOCKS_SITE_FOLDER;
  std::set<std::string> done;
  int next = 0;
  for (const PlannedFile* file : files_with_block_lists(plan)) {
    // Files with identical bytes share one digest and therefore one list.
    if (!done.insert(file->md5).second) continue;
    fs::path target = folder / file->md5;
    if (site_holds_list(target, *file)) continue;
    engine::BlockList list;
    if (!engine::describe_blocks(file->source.string(), engine::PATCH_BLOCK_SIZE, list, core::StopToken())) {
      errors.push_back(file->site_path + ": " + file->source.string() + " cannot be read for its block list");
      return false;
    }
    // The source is read again here, after the plan hashed it; without this check a changed file's
    // list would be stored under the old digest.
    if (list.md5 != file->md5 || list.size != file->size) {
      errors.push_back(file->site_path + ": " + file->source.string() +
                       " changed while it was being published; publish again");
      return false;
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    fs::path staged = staging / ("blocks-" + std::to_string(next++));
    if (Result<void> written = stage_bytes(staged, engine::write_block_list(list)); !written) {
      errors.push_back(written.error().text);
      return false;
    }
    // The list appears under its final name only once it is fully written.
    fs::rename(staged, target, ec);
    if (ec) {
      errors.push_back("cannot write " + target.string() + ": " + ec.message());
      return false;
    }
  }
  return true;
}

void remove_unreferenced_block_lists(const PublishPlan& plan, std::vector<std::string>& warnings) {
  const fs::path folder = plan.request.out / BLOCKS_SITE_FOLDER;
  std::set<std::string> referenced;
  for (const PlannedFile* file : files_with_block_lists(plan)) referenced.insert(file->md5);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return;
  // Paths are gathered first because deleting while the folder is being walked may disturb the
  // walk.
  std::vector<fs::path> gone;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    if (referenced.count(entry.path().filename().string()) == 0) gone.push_back(entry.path());
  }
  for (const fs::path& path : gone) {
    // A path already gone returns false without an error and is not worth a warning.
    if (!fs::remove(path, ec) && ec) warnings.push_back("cannot remove " + path.string() + ": " + ec.message());
  }
}

}  // namespace publish
