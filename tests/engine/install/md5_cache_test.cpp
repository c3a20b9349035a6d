/*
 * Checks the checksum cache, a text file of key, size, write time and digest separated by TABs,
 * together with its in-memory map. The tests write a cache file or fill the map, call load,
 * lookup, store, prune or save, and compare the map, the dirty flag or the file's bytes with what
 * they expect. The dirty flag links the steps: changes set it, a save does its work only while it
 * is set, and only a successful save clears it. Map, flag and rejected updater are shared under
 * the cache's mutex, which the tests take whenever they touch them directly.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/md5_cache.h"
#include "engine/self_update.h"
#include "plat/files.h"
#include "support/game_folder.h"
#include "support/platform_support.h"
#include "support/write_limit.h"

using namespace core;
using namespace engine;

namespace {

// Invented digests that belong to none of the contents written here, so a lookup that returns one
// took it from the cache instead of hashing the file.
const std::string MD5_A = "0123456789abcdef0123456789abcdef";
const std::string MD5_B = "fedcba9876543210fedcba9876543210";
const std::string MD5_HELLO = "5d41402abc4b2a76b9719d911017c592";  // "hello"
const std::string MD5_WORLD = "7d793037a0760186574b0282f2f435e7";  // "world"

// Returns a copy made under the lock, so a test can look through it freely; later changes to the
// cache do not show in it.
std::map<std::string, Md5CacheEntry> cache_entries(Md5Cache& cache) {
  std::lock_guard<std::mutex> lock(cache.mutex);
  return cache.entries;
}

bool cache_dirty(Md5Cache& cache) {
  std::lock_guard<std::mutex> lock(cache.mutex);
  return cache.dirty;
}

// A save skips its work while the flag is clear, so a test that wants a freshly loaded cache
// written back has to set it by hand.
void set_dirty(Md5Cache& cache, bool dirty) {
  std::lock_guard<std::mutex> lock(cache.mutex);
  cache.dirty = dirty;
}

// One cache entry as a test writes it, with its expected load result.
struct Entry {
  std::string key;
  uint64_t size;
  uint64_t write_time;
  std::string md5;
};

// Comparing the counts first makes this an exact match: with distinct expected keys, the same
// count and every key found, no extra entry can be left. A failed ASSERT leaves only this helper,
// not the test that called it.
void expect_entries(Md5Cache& cache, const std::vector<Entry>& expected) {
  auto entries = cache_entries(cache);
  ASSERT_EQ(entries.size(), expected.size());
  for (const Entry& e : expected) {
    auto found = entries.find(e.key);
    ASSERT_NE(found, entries.end()) << e.key;
    EXPECT_EQ(found->second.size, e.size) << e.key;
    EXPECT_EQ(found->second.write_time, e.write_time) << e.key;
    EXPECT_EQ(found->second.md5, e.md5) << e.key;
  }
}

// The order of the members matters: folder is built first because the two references and the path
// are initialised from it.
class Md5CacheTest : public ::testing::Test {
 protected:
  GameFolder folder;
  // A reference into the run's context, so assigning to it moves the data folder for the context
  // too.
  std::string& data_dir = folder.context.data_dir;
  Md5Cache& cache = folder.cache;
  // Worked out once at construction. A test that changes data_dir afterwards must ask
  // md5_cache_path again.
  std::string cache_file = md5_cache_path(data_dir);
};

TEST_F(Md5CacheTest, CacheFileLivesInTheDataFolder) {
  EXPECT_EQ(cache_file, join_path(data_dir, ".fnh_md5cache"));
}

// The file is written in plain byte order of the keys, whatever order it was read in:
// upper case before lower case, a prefix before its longer keys, UTF-8 after ASCII.
TEST_F(Md5CacheTest, SavesEveryEntryInByteOrderByteForByte) {
  // 18446744073709551615 is 2^64 - 1, the largest uint64_t, so both number fields must survive a
  // round trip at full width. The key with 0xc3 sorts after "dat/zz" only if bytes compare as
  // unsigned, since 'z' is 0x7a.
  const std::string sorted =
      "Dat/Upper.pck\t5\t133\t" + MD5_A + "\n" +
      "dat/a b.pck\t0\t0\t" + MD5_B + "\n" +
      "dat/maps/a.pck\t1048576\t133860000000000000\t" + MD5_A + "\n" +
      "dat/z\t1\t2\t" + MD5_B + "\n" +
      "dat/zz\t3\t4\t" + MD5_A + "\n" +
      "dat/z\xc3\xa9.pck\t7\t8\t" + MD5_B + "\n" +
      "fernhollow.exe\t18446744073709551615\t18446744073709551615\t" + MD5_A + "\n" +
      "~rejected/fnh_updater.exe\t0\t0\t" + MD5_B + "\n";
  // The same entries, with one line ending in CR LF and the last one unterminated; the save must
  // turn both back into plain LF lines.
  const std::string shuffled =
      "dat/zz\t3\t4\t" + MD5_A + "\n" +
      "~rejected/fnh_updater.exe\t0\t0\t" + MD5_B + "\r\n" +
      "dat/z\xc3\xa9.pck\t7\t8\t" + MD5_B + "\n" +
      "fernhollow.exe\t18446744073709551615\t18446744073709551615\t" + MD5_A + "\n" +
      "dat/maps/a.pck\t1048576\t133860000000000000\t" + MD5_A + "\n" +
      "Dat/Upper.pck\t5\t133\t" + MD5_A + "\n" +
      "dat/z\t1\t2\t" + MD5_B + "\n" +
      "dat/a b.pck\t0\t0\t" + MD5_B;  // no final LF
  for (const std::string& input : {sorted, shuffled}) {
    ASSERT_TRUE(write_file(cache_file, input));
    load_md5_cache(cache, data_dir);
    // Loading alone leaves the flag clear, and the save would then leave the input as it was,
    // which the shuffled round would show.
    set_dirty(cache, true);
    save_md5_cache(cache, data_dir);
    EXPECT_EQ(read_file(cache_file), sorted);
    EXPECT_FALSE(cache_dirty(cache));
    EXPECT_FALSE(plat::file_exists(cache_file + ".tmp"));
  }
}

// The text has two fields, so the load yields no entry. A save that ignored the flag would replace
// the line with an empty file.
TEST_F(Md5CacheTest, SaveWithoutChangesLeavesTheFileAlone) {
  ASSERT_TRUE(write_file(cache_file, "hand\twritten\n"));
  load_md5_cache(cache, data_dir);
  save_md5_cache(cache, data_dir);
  EXPECT_EQ(read_file(cache_file), "hand\twritten\n");
}

TEST_F(Md5CacheTest, LoadSkipsMalformedLinesAndKeepsTheRest) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<Entry> expected;
  };
  // The first 2047 bytes are read as a piece without TABs and dropped. The rest of the line then
  // parses by itself, which is why the entry's key is just "k".
  const std::string long_piece(2047, 'x');
  // 2010 key bytes, 5 for the numbers and their TABs and 32 for the digest make 2047, the longest
  // line that is still read whole.
  const std::string long_key(2010, 'k');
  // A line counts only with four fields and a digest of exactly 32 characters. Numbers are read
  // leniently: " 17x" gives 17, "big" gives 0, and forty leading zeros before 12 still give 12.
  // The line of raw bytes starts with a NUL, so its length of 7 is passed explicitly; otherwise
  // the string would end up empty.
  const std::vector<Case> cases = {
      {"CR LF line ends", "a\t1\t2\t" + MD5_A + "\r\nb\t3\t4\t" + MD5_B + "\r\n",
       {{"a", 1, 2, MD5_A}, {"b", 3, 4, MD5_B}}},
      {"three fields only", "a\t1\t" + MD5_A + "\nb\t3\t4\t" + MD5_B + "\n", {{"b", 3, 4, MD5_B}}},
      {"31-character digest", "a\t1\t2\t" + MD5_A.substr(1) + "\n", {}},
      {"33-character digest", "a\t1\t2\t" + MD5_A + "0\n", {}},
      {"further TABs stay in the digest field", "a\t1\t2\t" + MD5_A + "\t\n", {}},
      {"sizes that are not numbers read as 0", "a\tbig\t 17x\t" + MD5_A + "\n", {{"a", 0, 17, MD5_A}}},
      {"empty lines and an empty key", "\n\n\t5\t6\t" + MD5_A + "\n\n", {{"", 5, 6, MD5_A}}},
      {"a later line with the same key wins", "a\t1\t2\t" + MD5_A + "\na\t3\t4\t" + MD5_B + "\n",
       {{"a", 3, 4, MD5_B}}},
      {"upper-case keys are kept as written", "Dat/A\t1\t2\t" + MD5_A + "\n", {{"Dat/A", 1, 2, MD5_A}}},
      {"a line longer than 2047 bytes arrives in pieces",
       long_piece + "k\t1\t2\t" + MD5_A + "\n", {{"k", 1, 2, MD5_A}}},
      {"a line of 2047 bytes before its LF still loads", long_key + "\t1\t2\t" + MD5_A + "\n",
       {{long_key, 1, 2, MD5_A}}},
      {"bytes that are no text", std::string("\0\xff\t\x01\t\x02\t", 7) + "\n", {}},
      // Each number is read from its own field: a blank one does not reach into the next.
      {"empty and blank number fields read as 0", "a\t\t7\t" + MD5_A + "\nb\t \t8\t" + MD5_B + "\n",
       {{"a", 0, 7, MD5_A}, {"b", 0, 8, MD5_B}}},
      {"a number as long as a line piece", "a\t" + std::string(40, '0') + "12\t3\t" + MD5_A + "\n",
       {{"a", 12, 3, MD5_A}}},
      {"keys out of order", "b\t1\t2\t" + MD5_B + "\na\t3\t4\t" + MD5_A + "\nb\t5\t6\t" + MD5_A + "\n",
       {{"a", 3, 4, MD5_A}, {"b", 5, 6, MD5_A}}},
  };
  // One cache serves all the cases, so each load must also drop what the case before it left
  // behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(write_file(cache_file, c.text));
    load_md5_cache(cache, data_dir);
    expect_entries(cache, c.expected);
  }
}

TEST_F(Md5CacheTest, LoadEmptiesTheMapButKeepsTheDirtyFlag) {
  {
    // The inner block releases the mutex before the load is called; std::mutex cannot be locked
    // twice by the same thread.
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.entries["gone"] = Md5CacheEntry{1, 2, MD5_A};
    cache.dirty = true;
  }
  load_md5_cache(cache, data_dir);  // no cache file
  EXPECT_TRUE(cache_entries(cache).empty());
  EXPECT_TRUE(cache_dirty(cache));
}

TEST_F(Md5CacheTest, UnwritableCacheStaysDirtyForTheNextSave) {
  // This folder does not exist yet, so the first save has nowhere to write. Once it is made, the
  // same call succeeds because the flag was kept.
  data_dir = folder.dir.file("missing");
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.entries["a"] = Md5CacheEntry{1, 2, MD5_A};
    cache.dirty = true;
  }
  save_md5_cache(cache, data_dir);
  EXPECT_TRUE(cache_dirty(cache));
  ASSERT_TRUE(plat::make_dir(data_dir));
  save_md5_cache(cache, data_dir);
  EXPECT_FALSE(cache_dirty(cache));
  EXPECT_EQ(read_file(md5_cache_path(data_dir)), "a\t1\t2\t" + MD5_A + "\n");
}

// A save cut short by a full disk must not replace the good cache with a cut one.
TEST_F(Md5CacheTest, ShortWriteKeepsTheOldCacheAndStaysDirty) {
  std::string good;
  // Each line is 50 bytes (12 for the key, 5 for numbers and TABs, 32 for the digest, 1 for the
  // LF), so the file has 10000 bytes, well over the 4096 allowed below. Keys 1000 to 1199 have
  // equal width, so they are already in byte order and a complete save reproduces the file
  // exactly.
  for (int i = 0; i < 200; ++i) good += "dat/file" + std::to_string(1000 + i) + "\t1\t2\t" + MD5_A + "\n";
  ASSERT_TRUE(write_file(cache_file, good));
  load_md5_cache(cache, data_dir);
  set_dirty(cache, true);
  {
    // The limit is confined to this block, because the last save of the test has to go through.
    WriteLimit limit(4096);
    if (!limit.active) GTEST_SKIP() << "no way to make a write fail on this system";
    save_md5_cache(cache, data_dir);
  }
  EXPECT_EQ(read_file(cache_file), good);
  EXPECT_TRUE(cache_dirty(cache));
  EXPECT_FALSE(plat::file_exists(cache_file + ".tmp"));
  save_md5_cache(cache, data_dir);
  EXPECT_EQ(read_file(cache_file), good);
  EXPECT_FALSE(cache_dirty(cache));
}

// The rejected updater is no file: it survives a save and a load beside the file
// entries without becoming one of them.
TEST_F(Md5CacheTest, RejectedUpdaterKeepsItsOwnPlace) {
  std::string file = folder.data_file("a.pck");
  ASSERT_TRUE(write_file(file, "hello"));
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.rejected_updater = MD5_B;
    cache.dirty = true;
  }
  save_md5_cache(cache, data_dir);
  load_md5_cache(cache, data_dir);
  // The result is the digest of "hello", not MD5_B: the remembered updater digest must not leak
  // into file lookups.
  EXPECT_EQ(local_md5(cache, "dat/a.pck", file), MD5_HELLO);
  store_md5(cache, "dat/a.pck", file, MD5_HELLO);
  save_md5_cache(cache, data_dir);
  load_md5_cache(cache, data_dir);
  std::lock_guard<std::mutex> lock(cache.mutex);
  EXPECT_EQ(cache.entries.size(), 1u);
  EXPECT_EQ(cache.rejected_updater, MD5_B);
}

// Entries of files no longer listed are forgotten, so that the cache does not grow with
// every release; the rejected updater is no file entry and stays.
TEST_F(Md5CacheTest, KeepingListedEntriesForgetsTheRest) {
  ASSERT_TRUE(write_file(cache_file, "dat/a.pck\t1\t2\t" + MD5_A + "\ndat/gone.pck\t3\t4\t" + MD5_B + "\n" +
                                         rejected_key() + "\t0\t0\t" + MD5_B + "\nfernhollow.exe\t5\t6\t" + MD5_A +
                                         "\n"));
  load_md5_cache(cache, data_dir);
  // "dat/b.pck" is listed but not cached, and must not gain an entry; "dat/gone.pck" is cached but
  // not listed, and its removal sets the flag.
  keep_md5_entries(cache, {"dat/a.pck", "dat/b.pck", "fernhollow.exe"});
  expect_entries(cache, {{"dat/a.pck", 1, 2, MD5_A}, {"fernhollow.exe", 5, 6, MD5_A}});
  EXPECT_TRUE(cache_dirty(cache));
  save_md5_cache(cache, data_dir);
  load_md5_cache(cache, data_dir);
  expect_entries(cache, {{"dat/a.pck", 1, 2, MD5_A}, {"fernhollow.exe", 5, 6, MD5_A}});
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    EXPECT_EQ(cache.rejected_updater, MD5_B);
  }
  // Nothing to forget: nothing to write.
  keep_md5_entries(cache, {"dat/a.pck", "fernhollow.exe"});
  EXPECT_FALSE(cache_dirty(cache));
}

// An empty string is the answer for a path that cannot be hashed. Storing it would leave a useless
// entry and cause a needless save.
TEST_F(Md5CacheTest, LocalMd5OfAMissingFileIsEmptyAndAddsNothing) {
  EXPECT_EQ(local_md5(cache, "dat/none.pck", folder.data_file("none.pck")), "");
  EXPECT_EQ(local_md5(cache, "dat", data_dir), "");  // a folder
  EXPECT_TRUE(cache_entries(cache).empty());
  EXPECT_FALSE(cache_dirty(cache));
}

TEST_F(Md5CacheTest, LocalMd5HashesOnceAndTrustsSizeAndWriteTime) {
  std::string file = folder.data_file("a.pck");
  ASSERT_TRUE(write_file(file, "hello"));
  ASSERT_TRUE(set_write_time(file, 1700000000));

  EXPECT_EQ(local_md5(cache, "Dat/A.pck", file), MD5_HELLO);
  auto entries = cache_entries(cache);
  ASSERT_EQ(entries.count("dat/a.pck"), 1u);  // stored under the lower-cased key
  EXPECT_EQ(entries["dat/a.pck"].size, 5u);
  // Write times are kept as 100 ns ticks since 1601. 11644473600 is the number of seconds from
  // 1601 to 1970, so the value is 13344473600 s times 10^7, or 133444736000000000.
  EXPECT_EQ(entries["dat/a.pck"].write_time, (1700000000ULL + 11644473600ULL) * 10000000ULL);
  EXPECT_TRUE(cache_dirty(cache));

  // Changed in place with the same size and write time: the cache is believed.
  ASSERT_TRUE(write_file(file, "world"));
  ASSERT_TRUE(set_write_time(file, 1700000000));
  EXPECT_EQ(local_md5(cache, "dat/a.pck", file), MD5_HELLO);

  // A new write time makes it hash again and update the entry.
  ASSERT_TRUE(set_write_time(file, 1700000100));
  EXPECT_EQ(local_md5(cache, "dat/a.pck", file), MD5_WORLD);
  EXPECT_EQ(cache_entries(cache)["dat/a.pck"].md5, MD5_WORLD);
}

TEST_F(Md5CacheTest, UpperCaseKeyFromTheFileIsNeverFound) {
  std::string file = folder.data_file("a.pck");
  ASSERT_TRUE(write_file(file, "hello"));
  ASSERT_TRUE(set_write_time(file, 1700000000));
  uint64_t ticks = (1700000000ULL + 11644473600ULL) * 10000000ULL;
  // Size and write time match the real file, so only the key's upper case can cause the miss. The
  // lookup searches for "dat/a.pck", hashes the file and adds a second entry; the loaded one stays
  // and is saved ahead of it, as 'D' sorts before 'd'.
  ASSERT_TRUE(write_file(md5_cache_path(data_dir), "Dat/A.pck\t5\t" + std::to_string(ticks) + "\t" + MD5_A + "\n"));
  load_md5_cache(cache, data_dir);
  EXPECT_EQ(local_md5(cache, "Dat/A.pck", file), MD5_HELLO);
  save_md5_cache(cache, data_dir);
  EXPECT_EQ(read_file(md5_cache_path(data_dir)), "Dat/A.pck\t5\t" + std::to_string(ticks) + "\t" + MD5_A + "\n" +
                                             "dat/a.pck\t5\t" + std::to_string(ticks) + "\t" + MD5_HELLO + "\n");
}

// With stop already set the caller still gets the digest, but neither the map nor the flag
// changes.
TEST_F(Md5CacheTest, DigestTakenWhileCancellingIsNotStored) {
  std::string file = folder.data_file("a.pck");
  ASSERT_TRUE(write_file(file, "hello"));
  folder.stop = true;
  EXPECT_EQ(local_md5(cache, "dat/a.pck", file, HashMode{false, nullptr, folder.context.stop}), MD5_HELLO);
  EXPECT_TRUE(cache_entries(cache).empty());
  EXPECT_FALSE(cache_dirty(cache));
}

TEST_F(Md5CacheTest, StoreRecordsThePlacedFileOrForgetsTheKey) {
  std::string file = folder.data_file("a.pck");
  ASSERT_TRUE(write_file(file, "hello"));
  ASSERT_TRUE(set_write_time(file, 1700000000));
  // The digest is taken as given while the size comes from the file on disk, and the key is
  // lower-cased as in a lookup.
  store_md5(cache, "DAT/a.pck", file, MD5_HELLO);
  auto entries = cache_entries(cache);
  ASSERT_EQ(entries.count("dat/a.pck"), 1u);
  EXPECT_EQ(entries["dat/a.pck"].size, 5u);
  EXPECT_EQ(entries["dat/a.pck"].md5, MD5_HELLO);
  EXPECT_TRUE(cache_dirty(cache));
  // Later lookups trust it without hashing.
  EXPECT_EQ(local_md5(cache, "dat/a.pck", file), MD5_HELLO);

  ASSERT_TRUE(plat::remove_file(file));
  // With the file gone there is no size or time to record, so the old entry is removed even though
  // a digest was passed.
  store_md5(cache, "dat/a.pck", file, MD5_HELLO);
  EXPECT_TRUE(cache_entries(cache).empty());
}

}  // namespace
