#pragma once
// The file operations of a publish.
#include <filesystem>
#include <string>

#include "tools/publish/failure.h"

namespace publish {

// The file operations of a publish. Nothing here writes into the site itself except a
// rename: new bytes go to a staging folder on the site's file system first.

struct SourceCheck {
  std::string md5;    // of the source's bytes; empty when it could not be read
  bool same = false;  // the site's copy holds exactly these bytes
  std::string error;  // why the source could not be read
};

// Reads the source whole, hashing it and comparing it with the site's copy on the way.
SourceCheck check_source(const std::filesystem::path& source, const std::filesystem::path& site_copy);

// Copies source to a new file `staged`: the MD5 of what it wrote. Fails with the reason,
// and no staged file left, when reading or writing fails.
Result<std::string> stage_copy(const std::filesystem::path& source, const std::filesystem::path& staged);
Result<void> stage_bytes(const std::filesystem::path& staged, const std::string& bytes);

// True when path is a regular file holding exactly these bytes.
bool holds_bytes(const std::filesystem::path& path, const std::string& bytes);
// True when both files can be read and hold the same bytes.
bool same_contents(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace publish
