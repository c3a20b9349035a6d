/*
 * Measures a repair's check by bytes hashed against the listed files' sizes on disk.
 * start_repair_check has to run first, as it sets the total and the speed baseline that each
 * repair_check_progress call builds on.
 */
#include "engine/repair_check.h"

#include <algorithm>

#include "core/shared_state.h"
#include "engine/file_list.h"
#include "engine/progress_text.h"
#include "plat/files.h"
#include "plat/time.h"

namespace engine {

void start_repair_check(RepairCheck& check, const core::RunContext& context, const std::vector<FileEntry>& entries) {
  check.hashed = 0;
  check.total_bytes = 0;
  for (const FileEntry& entry : entries) {
    // A listed file that is missing on disk adds nothing to the total.
    if (plat::Result<plat::FileFacts> facts = plat::file_info(local_path_of(context.data_dir, entry)))
      check.total_bytes += facts->size;
  }
  restart_speed(check.rate, plat::tick_ms(), 0);
}

void repair_check_progress(RepairCheck& check, const std::atomic<uint64_t>& checked_count, uint64_t total_files) {
  uint64_t hashed = check.hashed.load();
  sample_speed(check.rate, plat::tick_ms(), hashed);
  core::set_status(repair_status_line(checked_count.load(), total_files));
  core::set_counts(core::RunCounts{"checking", checked_count.load(), total_files, std::min(hashed, check.total_bytes),
                                   check.total_bytes, check.rate.speed,
                                   seconds_left(hashed, check.total_bytes, check.rate.speed)});
  core::set_detail(repair_detail_line(hashed, check.total_bytes, check.rate.speed));
  // At least 1, so that an empty total does not divide by zero. With 50 of 200 bytes hashed the
  // bar stands at 10 + 50 * 20 / 200 = 15.
  uint64_t total = std::max<uint64_t>(check.total_bytes, 1);
  core::set_progress(static_cast<int32_t>(10 + std::min(hashed, total) * 20 / total));
}

}  // namespace engine
