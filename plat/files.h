#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace plat {

enum class Move { Ok = 0, InUse = 1, Failed = 2 };

// True for an existing file or folder.
bool file_exists(const std::string& path);
bool is_folder(const std::string& path);
// Buffered stream; "wb" keeps other processes from writing while it is open where
// the system can say so. Null on failure.
std::FILE* open_file(const std::string& path, const char* mode);
// Up to count bytes of file from offset on (a 64-bit offset on every system); fewer
// at the file's end or on a read error.
size_t read_at(std::FILE* file, uint64_t offset, void* data, size_t count);
// One level only; an existing folder counts as success.
bool make_dir(const std::string& path);
bool remove_file(const std::string& path);
// False for a folder or a missing path, leaving the outputs untouched.
bool file_info(const std::string& path, uint64_t& size, uint64_t& write_ticks, int64_t& unix_seconds);
// Asks the system to start writing this byte range of an open file to disk, without
// waiting for it, so that the sync before the file is put in place finds little left to
// do. Only a hint: where the system has no such request it does nothing.
void start_writeback(std::FILE* file, uint64_t offset, uint64_t length);
// Replaces target with source durably. error receives the system's error number on failure.
Move move_replace(const std::string& source, const std::string& target, uint32_t& error);

// Makes what was written to each open file durable, with all that is needed to read it
// back; errors[i] receives 0, or the system's error number when files[i] may not be on
// disk. One call for a whole batch, so that the files share the cost of a flush.
void flush_files(const std::vector<std::FILE*>& files, std::vector<uint32_t>& errors);
// Replaces target with source, whose bytes flush_files has already made durable. The new
// name is durable once sync_parent_folder has run for target (at once where the system
// writes a rename through by itself).
Move move_flushed(const std::string& source, const std::string& target, uint32_t& error);
// Makes the renames into the folder that holds path durable; false (error set) when the
// system refused.
bool sync_parent_folder(const std::string& path, uint32_t& error);

// A file the updater writes into, opened so that nothing planted at its path is
// written through: a symbolic link, a reparse point or a file with other hard links
// there is removed and the file made anew; a folder there is left alone and fails.
enum class PlainState { Ok, Folder, Busy, Failed };

struct PlainFile {
  std::FILE* file = nullptr;  // read and write, positioned at the start
  PlainState state = PlainState::Failed;
  uint32_t error = 0;  // the system's error number when Failed
};

struct PlainMode {
  bool keep = false;     // keep what the file holds (else it starts empty)
  bool readers = false;  // others may read it while it is open (never write it)
};

// Without readers the file is held by this opener alone: a second opener, in this
// process or another, gets Busy instead of sharing it.
PlainFile open_plain_file(const std::string& path, PlainMode mode);

// The system's own words for an error number of a file operation.
std::string file_error_text(uint32_t error);

// The folder's identity as the system resolves it: every path that reaches the same
// folder (links, "..", bind mounts; on Windows junctions, substituted drives, short
// names and letter case) gives the same text, the folder's volume and index (device and
// inode). Empty when the folder cannot be opened.
std::string folder_identity(const std::string& path);

// Calls found(relative path with '/' separators) for every file below folder whose name
// ends in suffix. A link or reparse point is never followed; one that stands for a file
// is reported (removing it removes only the link).
void find_files_ending(const std::string& folder, const std::string& suffix,
                       const std::function<void(const std::string&)>& found);

// The name as this system compares file names: unchanged where names are
// case-sensitive, with letter case folded where they are not.
std::string fold_name_case(const std::string& name);

// FILETIME ticks (100 ns since 1601) to Unix seconds, truncating.
inline int64_t ticks_to_unix_seconds(uint64_t ticks) {
  return static_cast<int64_t>(ticks / 10000000ULL) - 11644473600LL;
}

}  // namespace plat
