/*
 * Makes repeatable test bytes and checks an installed folder's MD5 cache by hashing the files its
 * entries still describe.
 */
#include "support/install_checks.h"

#include <gtest/gtest.h>

#include <map>

#include "core/names.h"
#include "core/options.h"
#include "engine/md5_cache.h"
#include "plat/files.h"
#include "plat/md5.h"
#include "support/temp_dir.h"

using namespace core;
using namespace engine;

std::string md5_hex(const std::string& bytes) {
  plat::Md5 md5;
  md5.update(bytes.data(), bytes.size());
  return md5.finish_hex();
}

std::string pattern(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  // A linear congruential step modulo 2^32; the top byte is kept because the low bits of such a
  // sequence repeat after short periods.
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : bytes) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

void expect_cache_vouches_truly(const std::string& game_dir) {
  std::map<std::string, Md5CacheEntry> entries;
  parse_md5_cache(read_file(join_path(join_path(game_dir, "dat"), MD5_CACHE_NAME)), entries);
  for (const auto& [key, entry] : entries) {
    // The executable's key is lower case, so its real spelling is put back or a case-sensitive
    // file system would not find it.
    std::string rel = key == lower_ascii(GAME_EXE_NAME) ? std::string(GAME_EXE_NAME) : key;
    std::string path = join_path(game_dir, rel);
    plat::Result<plat::FileFacts> facts = plat::file_info(path);
    // An entry for a missing or since changed file vouches for nothing and is passed over.
    if (!facts || facts->size != entry.size || facts->write_ticks != entry.write_time) continue;
    EXPECT_EQ(entry.md5, md5_hex(read_file(path))) << "the cache vouches for a wrong " << rel;
  }
}
