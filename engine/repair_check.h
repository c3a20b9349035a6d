#pragma once
// The progress of a repair's check, which hashes every listed file from disk.
#include <atomic>
#include <cstdint>
#include <vector>

#include "core/options.h"
#include "engine/speed_estimate.h"

namespace engine {

struct FileEntry;

// The check of a repair (--verify) hashes every listed file from disk: its status and
// detail lines follow the hashing as a download's follow the bytes.
struct RepairCheck {
  std::atomic<uint64_t> hashed{0};
  // The listed files' sizes on disk: what the hashing has before it.
  uint64_t total_bytes = 0;
  // As calm as the download phase's: three files are hashed at once.
  SpeedEstimate rate = PHASE_SPEED;
};

// Adds up the sizes of the listed files found in context's data folder; the first speed
// sample starts now.
void start_repair_check(RepairCheck& check, const core::RunContext& context, const std::vector<FileEntry>& entries);
// The progress callback of a repair's check: files and megabytes checked, speed, time
// left, and the bar from 10 to 30 by the bytes.
void repair_check_progress(RepairCheck& check, const std::atomic<uint64_t>& checked_count, uint64_t total_files);

}  // namespace engine
