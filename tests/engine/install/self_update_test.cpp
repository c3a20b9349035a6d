/*
 * Tests three parts of self-update: reading a version out of text, finding the version marker
 * inside an executable's bytes, and building the command line for the restarted updater. Versions
 * are compared as single packed integers, so the expected values are built the same way here. The
 * marker tests rely on the first key in a file being the one that counts, which they check on
 * made-up files and then on the built updater itself.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "core/log.h"
#include "core/names.h"
#include "engine/md5_cache.h"
#include "engine/self_update.h"
#include "support/game_folder.h"

using namespace core;
using namespace engine;

namespace {

// Each number gets 20 bits, so comparing the integers compares the versions part by part. A part
// above 1048575 (2^20 - 1) would spill into its neighbour.
uint64_t packed(uint64_t a, uint64_t b, uint64_t c) { return (a << 40) | (b << 20) | c; }

TEST(ParseVersion, ReadsUpToThreeNumbers) {
  struct Case {
    const char* text;
    uint64_t version;
  };
  // Leading blanks are skipped, missing parts count as 0 and a fourth part is ignored. Text that
  // doesn't begin with a number gives 0, which ranks below every real version.
  const Case cases[] = {
      {"2.2.2;", packed(2, 2, 2)},
      {"2.3.0;", packed(2, 3, 0)},
      {"  2.10.0", packed(2, 10, 0)},
      {"3", packed(3, 0, 0)},
      {"3.1", packed(3, 1, 0)},
      {"1.2.3.4", packed(1, 2, 3)},
      {"1048575.1048575.1048575", packed(1048575, 1048575, 1048575)},
      {"", 0},
      {";", 0},
      {"v2.2.2", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_version(c.text), c.version) << c.text;
  EXPECT_GT(parse_version("2.10.0"), parse_version("2.9.9"));
  // Holds only while this build is older than 2.3.0; raising UPDATER_VERSION that far means
  // raising the number here too.
  EXPECT_GT(parse_version("2.3.0"), parse_version(UPDATER_VERSION));
}

std::string key() { return VERSION_MARKER_KEY; }

TEST(VersionMarker, IsThisBuildsVersionAndKeyAfterIt) {
  EXPECT_EQ(key(), "FNH_UPDATER_VERSION=");
  EXPECT_EQ(std::string(VERSION_MARKER), key() + UPDATER_VERSION + ";");
  // Compares addresses, not text: as text the key is a prefix of the marker and would sort below
  // it. The bare key has to lie behind the marker, or a search would stop at a key with no version
  // after it.
  EXPECT_GT(VERSION_MARKER_KEY, VERSION_MARKER);
}

TEST(ReadVersionMarker, FindsTheFirstKeyInAFile) {
  GameFolder folder;
  struct Case {
    const char* what;
    std::string bytes;
    uint64_t version;
  };
  const std::string junk(3 * 1048576 + 5, '\x90');
  // In the read boundary row, 1048576 - 7 filler bytes leave "FNH_UPD" before the 1 MiB offset and
  // the key's other 13 characters after it.
  const Case cases[] = {
      {"a newer updater", "MZ\0\0" + key() + "2.3.0;" + std::string(100, '\0'), packed(2, 3, 0)},
      {"only the first occurrence counts", key() + "1.0.0;" + key() + "9.0.0;", packed(1, 0, 0)},
      {"key without a version reads as 0", "xx" + key() + ";" + key() + "9.9.9;", 0},
      {"no key at all", "MZ no marker here", 0},
      {"marker at the very end without the semicolon", "MZ" + key() + "2.4.1", packed(2, 4, 1)},
      {"marker beyond the first reads", junk + key() + "2.5.0;" + junk, packed(2, 5, 0)},
      {"marker across a read boundary",
       std::string(1048576 - 7, 'a') + key() + "2.6.0;", packed(2, 6, 0)},
      {"empty file", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = folder.dir.file("candidate");
    ASSERT_TRUE(write_file(path, c.bytes));
    EXPECT_EQ(read_version_marker(path), c.version);
  }
  // Not read is not the same as read without a marker: a folder opens on some systems
  // but never reads.
  EXPECT_EQ(read_version_marker(folder.dir.file("missing")), std::nullopt);
  EXPECT_EQ(read_version_marker(folder.dir.path), std::nullopt);
}

// The executable itself, as an older updater downloading it would read it: its first
// key is its own marker.
TEST(ReadVersionMarker, BuiltUpdaterCarriesItsMarkerFirst) {
  std::string exe = FNH_UPDATER_BINARY;
  std::string bytes = read_file(exe);
  ASSERT_FALSE(bytes.empty()) << exe;
  size_t first = bytes.find(key());
  ASSERT_NE(first, std::string::npos);
  // Compares the whole marker, version and semicolon included, so a bare key found first fails
  // here.
  EXPECT_EQ(bytes.compare(first, std::string(VERSION_MARKER).size(), VERSION_MARKER), 0);
  EXPECT_EQ(read_version_marker(exe), parse_version(UPDATER_VERSION));
}

TEST(SelfUpdate, RejectedKeyIsLowerCased) {
  EXPECT_EQ(rejected_key(), "~rejected/" + lower_ascii(UPDATER_EXE_NAME));
}

TEST(SelfUpdate, RestartArgumentsCarryOverSomeSwitches) {
  GameFolder folder;
  folder.context.options = Options{};
  folder.context.options.check_only = true;
  folder.context.options.overwrite_local = true;
  // The check-only and overwrite switches are dropped, while "--updated" is added although the
  // option is unset.
  EXPECT_EQ(restart_arguments(folder.context), (std::vector<std::string>{"--updated", "--gamedir", folder.context.game_dir}));
  folder.context.options.launch = folder.context.options.exit_when_done = folder.context.options.console = folder.context.options.updated = true;
  // With the updated option already set, "--updated" still appears just once.
  EXPECT_EQ(restart_arguments(folder.context), (std::vector<std::string>{"--updated", "--launch", "--exit-when-done", "--console",
                                                           "--gamedir", folder.context.game_dir}));
  // A repair and a cap go on in the new updater; the cap as plain bytes per second.
  folder.context.options = Options{};
  folder.context.options.verify = true;
  folder.context.options.max_rate = 1536 * 1024;
  folder.context.options.channel = "beta";
  EXPECT_EQ(restart_arguments(folder.context),
            (std::vector<std::string>{"--updated", "--verify", "--max-rate", "1572864", "--channel", "beta", "--gamedir",
                                      folder.context.game_dir}));
  // A launcher reading the JSON stream reads the new updater's objects too.
  folder.context.options = Options{};
  folder.context.options.console = true;
  folder.context.options.progress = core::ProgressFormat::Json;
  EXPECT_EQ(restart_arguments(folder.context), (std::vector<std::string>{"--updated", "--console", "--progress", "json",
                                                                         "--gamedir", folder.context.game_dir}));
  folder.context.options = Options{};
}

}  // namespace
