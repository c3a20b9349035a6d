#pragma once
// The cache of local files' digests, kept in the data folder between runs.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>
#include <string>
#include <string_view>

#include "core/stop_token.h"

namespace engine {

// The digest of one local file, trusted while its size and last-write time are unchanged.
struct Md5CacheEntry {
  uint64_t size = 0;
  // FILETIME ticks: 100 ns intervals since 1601-01-01 UTC.
  uint64_t write_time = 0;
  // 32 lower-case hex characters.
  std::string md5;
};

// One per run, owned by run_update and handed to what checks, downloads and saves. Keys
// compare byte by byte (std::less<std::string>), which is also the order of the lines in
// the cache file. The pool's workers share it: every use takes its mutex.
struct Md5Cache {
  // Guards the rest. Held only around lookups, updates, a whole load or a whole save;
  // never while hashing or on the network.
  std::mutex mutex;
  std::map<std::string, Md5CacheEntry> entries;
  // The digest of a server updater found not newer than this one, so that the next run
  // does not download it again; empty when none. Not a file: the cache file keeps it on
  // a line of its own under rejected_key().
  std::string rejected_updater;
  bool dirty = false;
  // The run's channel: each keeps its own cache file (channel_file_name); empty: the live site.
  std::string channel;
};

inline constexpr const char* MD5_CACHE_NAME = ".fnh_md5cache";

// The cache file's key of the rejected updater's line: "~rejected/" + UPDATER_EXE_NAME,
// lower-cased. No listed path can take that form.
std::string rejected_key();

// join_path(data_dir, MD5_CACHE_NAME), or the channel's own cache file.
std::string md5_cache_path(const std::string& data_dir, const std::string& channel = {});
// A-Z to a-z, nothing else.
std::string lower_ascii(std::string text);

// Empties the cache (entries and rejected updater) and reads the cache file; a missing
// file (md5_cache_path(data_dir)) leaves it empty.
void load_md5_cache(Md5Cache& cache, const std::string& data_dir);
// The line rules of the cache file: adds or replaces one entry per usable line (the
// rejected updater's line among them, under rejected_key()).
void parse_md5_cache(std::string_view text, std::map<std::string, Md5CacheEntry>& entries);
// Forgets every entry whose key is not among keys (lower-cased), so that the cache does
// not grow with every release: files no longer listed are never looked up again.
void keep_md5_entries(Md5Cache& cache, const std::vector<std::string>& keys);
// The same for count keys, each made by key_of when asked for: a hundred thousand keys
// need not all be held at once.
void keep_md5_entries(Md5Cache& cache, size_t count, const std::function<std::string(size_t)>& key_of);
// Rewrites the cache file through its ".tmp" twin when the dirty flag is set.
void save_md5_cache(Md5Cache& cache, const std::string& data_dir);
// How a check reads local digests. A repair hashes every file from disk and only
// writes the cache; hashed, when given, counts the bytes read for its progress line.
struct HashMode {
  bool fresh = false;
  std::atomic<uint64_t>* hashed = nullptr;
  // The run's stop request: a digest cut short by it is not remembered.
  core::StopToken stop{};
};

// The file's digest, from the cache when size and write time match (unless mode is
// fresh), else by hashing (and then remembered). Empty when the file is missing or
// unreadable; a fresh look then also forgets the file's entry.
std::string local_md5(Md5Cache& cache, const std::string& key, const std::string& path,
                      const HashMode& mode = HashMode{});
// Records a digest known to be right for the file as it is now; forgets the key when
// the file cannot be queried.
void store_md5(Md5Cache& cache, const std::string& key, const std::string& path, const std::string& md5);

}  // namespace engine
