#pragma once
// The files and folders of the game: opening, facts, durable replacement, names.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "plat/error.h"

namespace plat {

// What the system says of a file.
struct FileFacts {
  uint64_t size = 0;
  uint64_t write_ticks = 0;  // FILETIME ticks (100 ns since 1601)
  int64_t unix_seconds = 0;
};

// True for an existing file or folder.
bool file_exists(const std::string& path);
bool is_folder(const std::string& path);
// Buffered stream; "wb" keeps other processes from writing while it is open where
// the system can say so.
Result<std::FILE*> open_file(const std::string& path, const char* mode);
// Up to count bytes of file from offset on (a 64-bit offset on every system); fewer
// at the file's end or on a read error.
size_t read_at(std::FILE* file, uint64_t offset, void* data, size_t count);
// One level only; an existing folder counts as success.
Result<void> make_dir(const std::string& path);
Result<void> remove_file(const std::string& path);
// A folder fails with ErrorKind::Folder.
Result<FileFacts> file_info(const std::string& path);
// Asks the system to start writing this byte range of an open file to disk, without
// waiting for it, so that the sync before the file is put in place finds little left to
// do. Only a hint: where the system has no such request it does nothing.
void start_writeback(std::FILE* file, uint64_t offset, uint64_t length);
// Replaces target with source durably. ErrorKind::InUse: another program holds the
// target (waiting, or closing that program, may let the rename through).
Result<void> move_replace(const std::string& source, const std::string& target);

// Puts source in place of the executable at target, which may be running, so that at
// every instant of a crash or power cut target names a whole executable where the system
// allows it. Linux renames source over target in one step (the running process keeps its
// own file). Windows refuses to replace a running executable: target moves to aside,
// then source into target, each with MOVEFILE_WRITE_THROUGH and the folder flushed after
// it (FlushFileBuffers of a folder handle). Windows documents the flag for a move made as
// copy and delete (it returns once the copy is on disk); a rename within a volume is a
// change NTFS journals whole, so a power cut finds each name old or new, never half
// renamed; the folder's flush asks for that change to be written before the next step
// (and is what Wine turns into fsync of the folder). Between the two renames only aside
// and source exist: the one instant without an executable at target, which only a start
// of the kept copy by hand mends. Source's bytes are made durable before either rename.
// On failure target is as it was.
Result<void> move_running_executable(const std::string& source, const std::string& target, const std::string& aside);

// Makes what was written to each open file durable, with all that is needed to read it
// back; answer i fails when files[i] may not be on disk. One call for a whole batch, so
// that the files share the cost of a flush.
std::vector<Result<void>> flush_files(const std::vector<std::FILE*>& files);
// Replaces target with source, whose bytes flush_files has already made durable (failing
// as move_replace does). The new name is durable once sync_parent_folder has run for
// target (at once where the system writes a rename through by itself).
Result<void> move_flushed(const std::string& source, const std::string& target);
// Makes the renames into the folder that holds path durable.
Result<void> sync_parent_folder(const std::string& path);

// A file the updater writes into, opened so that nothing planted at its path is
// written through: a symbolic link, a reparse point or a file with other hard links
// there is removed and the file made anew; a folder there is left alone and fails
// (ErrorKind::Folder).
struct PlainMode {
  bool keep = false;     // keep what the file holds (else it starts empty)
  bool readers = false;  // others may read it while it is open (never write it)
};

// The stream reads and writes, positioned at the start. Without readers the file is
// held by this opener alone: a second opener, in this process or another, fails with
// ErrorKind::InUse instead of sharing it.
Result<std::FILE*> open_plain_file(const std::string& path, PlainMode mode);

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
