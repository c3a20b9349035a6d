#include "engine/md5_cache.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/names.h"
#include "core/options.h"
#include "core/shared_state.h"
#include "plat/files.h"
#include "plat/md5.h"

namespace engine {

namespace {

// fgets into a 2048-byte buffer hands out at most 2047 bytes per call; a longer line
// therefore arrives in pieces, and each piece is read as a line of its own.
constexpr size_t LINE_PIECE = 2047;

// In large blocks: a big cache is read at the speed of reading a file.
std::string read_whole(std::FILE* file) {
  std::string all;
  std::vector<char> block(1 << 20);
  size_t n;
  while ((n = std::fread(block.data(), 1, block.size(), file)) > 0) all.append(block.data(), n);
  return all;
}

// strtoull's reading of the field alone (it would skip an empty field's TAB into the
// next one), without a string made for every number.
uint64_t read_number(std::string_view field) {
  char small[32];
  if (field.size() < sizeof small) {
    field.copy(small, field.size());
    small[field.size()] = '\0';
    return std::strtoull(small, nullptr, 10);
  }
  return std::strtoull(std::string(field).c_str(), nullptr, 10);
}

// The file is written in key order, so each line's key usually comes after the last
// one: the hint makes such an insertion constant time instead of a search.
void put_entry(std::map<std::string, Md5CacheEntry>& entries, std::string_view key, Md5CacheEntry entry) {
  if (!entries.empty() && entries.rbegin()->first < key) {
    entries.emplace_hint(entries.end(), std::string(key), std::move(entry));
    return;
  }
  entries[std::string(key)] = std::move(entry);
}

void load_line(std::string_view line, std::map<std::string, Md5CacheEntry>& entries) {
  if (line.empty()) return;
  size_t tab1 = line.find('\t');
  if (tab1 == std::string_view::npos) return;
  size_t tab2 = line.find('\t', tab1 + 1);
  if (tab2 == std::string_view::npos) return;
  size_t tab3 = line.find('\t', tab2 + 1);
  if (tab3 == std::string_view::npos) return;

  std::string_view md5 = line.substr(tab3 + 1);
  while (!md5.empty() && (md5.back() == '\r' || md5.back() == '\n')) md5.remove_suffix(1);
  if (md5.size() != 32) return;

  Md5CacheEntry entry;
  entry.size = read_number(line.substr(tab1 + 1, tab2 - tab1 - 1));
  entry.write_time = read_number(line.substr(tab2 + 1, tab3 - tab2 - 1));
  entry.md5 = std::string(md5);
  put_entry(entries, line.substr(0, tab1), std::move(entry));
}

// A repair found no file for the key: an entry for it vouches for nothing.
void forget_entry(Md5Cache& cache, const std::string& lower_key) {
  std::lock_guard<std::mutex> lock(cache.mutex);
  if (cache.entries.erase(lower_key) > 0) cache.dirty = true;
}

bool write_line(std::FILE* file, const std::string& key, const Md5CacheEntry& entry) {
  return std::fprintf(file, "%s\t%llu\t%llu\t%s\n", key.c_str(), static_cast<unsigned long long>(entry.size),
                      static_cast<unsigned long long>(entry.write_time), entry.md5.c_str()) >= 0;
}

// Writes every entry in byte order of the keys, the rejected updater's line where its
// key sorts; false when any byte did not reach the file.
bool write_entries(const Md5Cache& cache, std::FILE* file) {
  std::string rejected = cache.rejected_updater.empty() ? std::string() : rejected_key();
  for (const auto& [key, entry] : cache.entries) {
    if (!rejected.empty() && rejected < key) {
      if (!write_line(file, rejected, Md5CacheEntry{0, 0, cache.rejected_updater})) return false;
      rejected.clear();
    }
    if (!write_line(file, key, entry)) return false;
  }
  return rejected.empty() || write_line(file, rejected, Md5CacheEntry{0, 0, cache.rejected_updater});
}

// The rejected updater's line is no file: it leaves the entries for its own field.
void take_rejected_updater(Md5Cache& cache) {
  auto found = cache.entries.find(rejected_key());
  if (found == cache.entries.end()) return;
  cache.rejected_updater = found->second.md5;
  cache.entries.erase(found);
}

}  // namespace

std::string rejected_key() { return lower_ascii(std::string("~rejected/") + core::UPDATER_EXE_NAME); }

std::string md5_cache_path(const std::string& data_dir, const std::string& channel) {
  return core::join_path(data_dir, core::channel_file_name(MD5_CACHE_NAME, channel));
}

std::string lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

void load_md5_cache(Md5Cache& cache, const std::string& data_dir) {
  std::lock_guard<std::mutex> lock(cache.mutex);
  cache.entries.clear();
  cache.rejected_updater.clear();
  plat::Result<std::FILE*> file = plat::open_file(md5_cache_path(data_dir, cache.channel), "rb");
  if (!file) return;
  std::string all = read_whole(*file);
  std::fclose(*file);
  parse_md5_cache(all, cache.entries);
  take_rejected_updater(cache);
}

void parse_md5_cache(std::string_view text, std::map<std::string, Md5CacheEntry>& entries) {
  while (!text.empty()) {
    size_t end = text.find('\n');
    size_t take = end == std::string_view::npos ? text.size() : end + 1;
    if (take > LINE_PIECE) take = LINE_PIECE;
    load_line(text.substr(0, take), entries);
    text.remove_prefix(take);
  }
}

void keep_md5_entries(Md5Cache& cache, const std::vector<std::string>& keys) {
  keep_md5_entries(cache, keys.size(), [&keys](size_t i) { return keys[i]; });
}

void keep_md5_entries(Md5Cache& cache, size_t count, const std::function<std::string(size_t)>& key_of) {
  std::lock_guard<std::mutex> lock(cache.mutex);
  // The entries that a key finds, by address: eight bytes each where the keys
  // themselves would be a string each.
  std::vector<const Md5CacheEntry*> found;
  for (size_t i = 0; i < count; ++i) {
    auto it = cache.entries.find(key_of(i));
    if (it != cache.entries.end()) found.push_back(&it->second);
  }
  std::sort(found.begin(), found.end(), std::less<const Md5CacheEntry*>());
  for (auto it = cache.entries.begin(); it != cache.entries.end();) {
    if (std::binary_search(found.begin(), found.end(), &it->second, std::less<const Md5CacheEntry*>())) {
      ++it;
      continue;
    }
    it = cache.entries.erase(it);
    cache.dirty = true;
  }
}

void save_md5_cache(Md5Cache& cache, const std::string& data_dir) {
  std::lock_guard<std::mutex> lock(cache.mutex);
  if (!cache.dirty) return;
  std::string path = md5_cache_path(data_dir, cache.channel);
  std::string tmp = path + ".tmp";
  // Its own plain file: a link planted in its place is replaced, never written through.
  plat::Result<std::FILE*> file = plat::open_plain_file(tmp, plat::PlainMode{});
  if (!file) return;
  bool written = write_entries(cache, *file);
  written = std::fclose(*file) == 0 && written;
  // A short write (a full disk) must not replace a good cache with a cut one; the
  // flag stays set so that a later save tries again.
  if (!written) {
    plat::remove_file(tmp);
    return;
  }
  if (plat::move_replace(tmp, path)) cache.dirty = false;
  else plat::remove_file(tmp);
}

std::string local_md5(Md5Cache& cache, const std::string& key, const std::string& path, const HashMode& mode) {
  std::string lower = lower_ascii(key);
  plat::Result<plat::FileFacts> facts = plat::file_info(path);
  if (!facts) {
    if (mode.fresh) forget_entry(cache, lower);
    return std::string();
  }
  const uint64_t size = facts->size, write_time = facts->write_ticks;
  if (!mode.fresh) {
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto found = cache.entries.find(lower);
    if (found != cache.entries.end() && found->second.size == size &&
        found->second.write_time == write_time)
      return found->second.md5;
  }
  plat::Result<std::string> digest = plat::md5_file(path, mode.stop, mode.hashed);
  if (!digest) return std::string();
  // A digest taken while cancelling may cover only part of the file.
  if (!mode.stop.stop_requested()) {
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.entries[lower] = Md5CacheEntry{size, write_time, *digest};
    cache.dirty = true;
  }
  return *digest;
}

void store_md5(Md5Cache& cache, const std::string& key, const std::string& path, const std::string& md5) {
  std::lock_guard<std::mutex> lock(cache.mutex);
  std::string lower = lower_ascii(key);
  if (plat::Result<plat::FileFacts> facts = plat::file_info(path)) {
    cache.entries[lower] = Md5CacheEntry{facts->size, facts->write_ticks, md5};
    cache.dirty = true;
  } else {
    cache.entries.erase(lower);
  }
}

}  // namespace engine
