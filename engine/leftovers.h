#pragma once
// The temporary files an earlier run left below the data folder.
#include <cstdint>
#include <string>
#include <vector>

#include "core/options.h"

namespace engine {

// After a run that left every listed file current, the ".tmp" files below the data
// folder that belong to no listed file (partial downloads of files a later release
// dropped) are of no use: they are removed. A ".tmp" name that is itself listed, or is
// a listed file's own, stays. listed holds listed_key_hash of every listed path, sorted.
// Two keys that share a hash are rare; one that meets a listed key's hash stays, which
// loses nothing but its disk space until a later release. The data folder is context's;
// a check-only run removes nothing.
void remove_unlisted_leftovers(const core::RunContext& context, const std::vector<uint64_t>& listed);

// Whether any file below data_dir has a name ending in ".tmp": a walk of the
// folders' listings, much quicker than trying to remove each listed file's leftover.
bool any_leftovers(const std::string& data_dir);

// The hash of a same_file_key by which the run remembers its listed paths.
uint64_t listed_key_hash(const std::string& key);

}  // namespace engine
