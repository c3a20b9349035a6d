#pragma once
// The block lists a publish puts beside the large data files, so that players who hold
// an older copy of one fetch only the bytes that changed.
#include <string>
#include <vector>

#include "tools/publish/publish.h"

namespace publish {

// Site folder of the block lists, each named by the MD5 of the file it describes: a
// list never changes under its name, so any cache may keep it for ever, and a new
// release's lists are in place before its file list names the files.
inline constexpr const char* BLOCKS_SITE_FOLDER = "blocks";

// The data files of plan that get a block list: those of at least the patch size.
std::vector<const PlannedFile*> files_with_block_lists(const PublishPlan& plan);

// Writes the block list of every such file the site does not hold yet, each staged in
// staging then renamed into place. False with the reason in errors when one cannot be
// made (a source that no longer has the checked bytes among them).
bool write_block_lists(const PublishPlan& plan, const std::filesystem::path& staging, std::vector<std::string>& errors);

// After the new file list is in place: removes the block lists no listed file refers to.
void remove_unreferenced_block_lists(const PublishPlan& plan, std::vector<std::string>& warnings);

}  // namespace publish
