#pragma once
// Data files that a release no longer names. The updater answers for the files of the
// lists it has checked: a record in the data folder keeps their paths, so that a file a
// later list drops is removed once a run has left the game current, if it is still the
// file the updater checked (the MD5 cache's size and write time), and never a file it did
// not check (saves, settings, a mod: those were never listed, or have changed since).
#include <cstdint>
#include <string>
#include <vector>

#include "core/options.h"
#include "engine/file_list.h"
#include "engine/md5_cache.h"

namespace engine {

// A file an earlier list named and this one does not, as the cache last saw it.
struct DelistedFile {
  std::string path;  // as listed
  uint64_t size = 0;
  uint64_t write_time = 0;
};

// Before the check: the recorded paths that entries no longer name (compared as the same
// file under Windows rules) and that the cache knows, and the record brought up to date
// with entries' paths followed by those, so that a run that does not end well forgets
// none of them (the record is LISTED_RECORD_NAME in the data folder). Nothing in a
// development folder, in a check-only run or for an empty list.
std::vector<DelistedFile> note_delisted_files(const core::RunContext& context, Md5Cache& cache,
                                             const std::vector<FileEntry>& entries);

// After a run that left every listed file current: each delisted file that is still the
// one the cache saw is removed, with a muted line; the record then names only the list.
void remove_delisted_files(const core::RunContext& context, const std::vector<DelistedFile>& files);

}  // namespace engine
