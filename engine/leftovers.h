#pragma once
#include <set>
#include <string>

// After a run that left every listed file current, the ".tmp" files below the data
// folder that belong to no listed file (partial downloads of files a later release
// dropped) are of no use: they are removed. A ".tmp" name that is itself listed, or is
// a listed file's own, stays. listed holds same_file_key of every listed path.
void remove_unlisted_leftovers(const std::set<std::string>& listed);
