// What fnh-publish refuses so that a signed release can never lock players out: an
// updater that would not check or not trust the next release, a key the players' updaters
// do not trust, a key change they would never install, a number that goes back, and the
// other platform's files.
#include <gtest/gtest.h>

#include <optional>

#include "engine/release_keys.h"
#include "engine/signed_release.h"
#include "release_fixture.h"

using namespace engine;
using namespace publish;

namespace fs = std::filesystem;

namespace {

// The values index SigningChecks::keys, so their order must match the order in which SetUp makes
// the key files.
enum Key { A, B, C };
// An updater stand-in: its version and, when it has a key set, the keys in it.
struct Updater {
  std::string version;
  // Two different ways to have no keys: nullopt writes no key set into the updater at all, while
  // an empty vector writes a set that says it holds zero keys.
  std::optional<std::vector<Key>> keys;
  // Used as the updater's file name, which is what tells a Windows release from a Linux one.
  std::string platform = "FNH_Updater";
};

// One row of the table below. The rows fill the fields by position and leave out the trailing
// ones, so a new field belongs at the end with a default.
struct Case {
  const char* what;
  std::optional<Updater> site;  // the site's current release, signed with its first key when it has keys
  Updater updater;              // the one being published
  // nullopt publishes unsigned, and the release number is then not used.
  std::optional<Key> signer;
  // 0 stands for no number given: the publisher counts on from the signed release in the site, or
  // refuses when there is none.
  uint64_t release = 0;
  std::string refusal;  // a part of the refusal; empty: published
  std::string game = "Fernhollow.x86_64";
  bool change_platform = false;
  bool channel = false;  // published into the site's channel "beta", the site being the live one
  std::optional<Updater> beta{};  // the channel beta's release, published after the site's, signed with its first key
  bool by_folder = false;         // the channel published by naming its folder, without --channel
};

// Gives each test a fresh release folder and three new key pairs. The table test runs all its rows
// on one such fixture, so it clears the site itself between rows.
struct SigningChecks : ::testing::Test {
  void SetUp() override {
    r.put("dat/a.pck", "pack a");
    for (const char* name : {"a.key", "b.key", "c.key"}) {
      keys.push_back(fs::path(r.dir.path) / name);
      ASSERT_TRUE(make_key_pair(keys.back()));
    }
  }
  // Leaves exactly one updater and one game executable behind, whatever the row before used.
  // Clearing the updater's folder drops a copy under the other platform's name, and the
  // executables are removed first because a release with two of them is refused.
  void put(const Updater& updater, const std::string& game) {
    fs::remove_all(r.updater.parent_path());
    r.updater = r.updater.parent_path() / updater.platform;
    std::vector<std::string> pems;
    if (updater.keys)
      for (Key key : *updater.keys) pems.push_back(read_file(keys[key].string() + ".pub"));
    r.put_updater_bytes(updater.keys ? fake_keyed_updater(updater.version, pems) : fake_updater(updater.version));
    for (const char* name : GAME_EXE_NAMES) fs::remove(r.game / name);
    r.put(game, "the game");
  }
  // Takes the updater, signer and number apart from the case, so the same row can also publish the
  // earlier releases it builds on. From the case itself it reads the game, the platform switch and
  // the channel settings.
  PublishReport publish(const Case& c, const Updater& updater, std::optional<Key> signer, uint64_t release) {
    put(updater, c.game);
    PublishRequest request = r.request();
    request.change_platform = c.change_platform;
    if (c.channel) {
      // With by_folder the output is still the channel's folder but the live site is not named, so
      // the publisher has to find out for itself that it is writing a channel.
      if (!c.by_folder) request.live_site = r.out;
      request.out = r.out / "channels" / "beta";
    }
    if (signer) request.signing = {keys[*signer], release, 30};
    return publish_release(request);
  }
  Release r;
  std::vector<fs::path> keys;
};

TEST_F(SigningChecks, EveryPublishThatWouldLockPlayersOutIsRefusedBeforeAnyWrite) {
  // Overlapping sets make a key change possible in steps. With a site updater trusting A and B and
  // a new one trusting B and C, a signature by B passes; one by A is not trusted by the new
  // updater, and one by C not by the players' current one.
  const std::vector<Key> AB = {A, B}, BC = {B, C}, AC = {A, C};
  const Case cases[] = {
      {"an updater without keys", std::nullopt, {"2.2.2", std::nullopt}, A, 1, "carries no release keys"},
      {"an updater built without keys", std::nullopt, {"2.2.2", std::vector<Key>{}}, A, 1, "carries no release keys"},
      {"an updater that does not trust the signer", std::nullopt, {"2.2.2", BC}, A, 1,
       "does not trust the signing key"},
      {"an updater that trusts the signer", std::nullopt, {"2.2.2", AB}, A, 1, ""},
      {"an updater with keys published unsigned", std::nullopt, {"2.2.2", AB}, std::nullopt, 0,
       "carries release keys"},
      {"no signed release in the site and no --release", std::nullopt, {"2.2.2", AB}, A, 0, "--release N is needed"},
      {"a signed site counts on from its number", Updater{"2.2.2", AB}, {"2.2.2", AB}, A, 0, ""},
      {"rotation: the new updater already trusts only the next key", Updater{"2.2.2", AB}, {"2.2.3", BC}, A, 0,
       "does not trust the signing key"},
      {"rotation: a key the players' updaters do not know yet", Updater{"2.2.2", AB}, {"2.2.3", BC}, C, 0,
       "site/client/FNH_Updater) does not trust this key"},
      {"rotation in order: signed with the key both trust", Updater{"2.2.2", AB}, {"2.2.3", BC}, B, 0, ""},
      {"rotation without a higher version", Updater{"2.2.2", AB}, {"2.2.2", BC}, B, 0,
       "its release keys differ from those of the site's updater 2.2.2, but its version 2.2.2 is not higher"},
      {"keys added to an unsigned site without a higher version", Updater{"2.2.2", std::vector<Key>{}},
       {"2.2.2", AB}, A, 1, "its release keys differ"},
      {"keys added to an unsigned site, signed, with a higher version", Updater{"2.2.2", std::vector<Key>{}},
       {"2.2.3", AB}, A, 1, ""},
      {"the same keys, not newer: only a warning", Updater{"2.2.3", AB}, {"2.2.2", AB}, A, 0, ""},
      {"a signed release of mixed platforms", std::nullopt, {"2.2.2", AB, "FNH_Updater.exe"}, A, 1,
       "refused: FNH_Updater.exe and Fernhollow.x86_64 are for different platforms"},
      {"an unsigned release of mixed platforms: a warning", std::nullopt, {"2.2.2", std::nullopt, "FNH_Updater.exe"},
       std::nullopt, 0, ""},
      {"a new channel signed with a key the live updater does not trust", Updater{"2.2.2", AB}, {"2.2.3", BC}, C, 1,
       "the live site's updater (", "Fernhollow.x86_64", false, true},
      {"a new channel whose updater does not trust the live release's key", Updater{"2.2.2", AB}, {"2.2.3", BC}, B, 1,
       "does not trust the key that signed the live site's release", "Fernhollow.x86_64", false, true},
      {"a new channel whose updater trusts its own key and the live release's", Updater{"2.2.2", AB},
       {"2.2.3", std::vector<Key>{A, C}}, A, 1, "", "Fernhollow.x86_64", false, true},
      {"a channel published by its folder, its updater not trusting the live release's key", Updater{"2.2.2", AB},
       {"2.2.3", BC}, B, 1, "does not trust the key that signed the live site's release", "Fernhollow.x86_64", false,
       true, std::nullopt, true},
      {"the live site signed with a key a channel's updater does not trust", Updater{"2.2.2", AC}, {"2.2.2", AC}, C, 0,
       "the channel beta's updater (", "Fernhollow.x86_64", false, false, Updater{"2.2.2", AB}},
      {"the live site's new updater does not trust a channel's release key", Updater{"2.2.2", AB}, {"2.2.3", BC}, B, 0,
       "does not trust the key that signed the channel beta's release", "Fernhollow.x86_64", false, false,
       Updater{"2.2.2", AB}},
      {"the live site rotated in an order every channel's players follow", Updater{"2.2.2", AC}, {"2.2.2", AC}, A, 0,
       "", "Fernhollow.x86_64", false, false, Updater{"2.2.2", AB}},
      {"a Linux release over a Windows site", Updater{"2.2.2", std::nullopt, "FNH_Updater.exe"},
       {"2.2.3", std::nullopt}, std::nullopt, 0, "the site holds a Windows release (client/Fernhollow.exe)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row starts without a site; what the row needs in it is published next.
    fs::remove_all(r.out);
    if (c.site) {
      // A changed copy of the row, because publish() takes the platform and channel from it: this
      // first release goes to the live site with a game that matches its updater's platform.
      Case first = c;
      first.game = c.site->platform == "FNH_Updater.exe" ? "Fernhollow.exe" : "Fernhollow.x86_64";
      first.change_platform = true;
      first.channel = false;
      std::optional<Key> signer;
      // front() on an empty vector is undefined, hence both checks. A site whose updater has no
      // keys is published unsigned, which the "keys added to an unsigned site" rows build on.
      if (c.site->keys && !c.site->keys->empty()) signer = c.site->keys->front();
      // Number 5 is what a following signed publish with release 0 counts on from.
      PublishReport report = publish(first, *c.site, signer, 5);
      ASSERT_TRUE(report.ok) << joined(report.errors);
    }
    // Rows that set beta must give it at least one key, as its first is used unchecked. In the row
    // where the live site moves to B and C, the new release signed with B is trusted everywhere,
    // but beta's release was signed with A, which the new live updater no longer knows, so it is
    // refused.
    if (c.beta) {
      Case channel = c;
      channel.channel = true;
      PublishReport report = publish(channel, *c.beta, c.beta->keys->front(), 1);
      ASSERT_TRUE(report.ok) << joined(report.errors);
    }
    // Taken after the preparing publishes, so it holds the state that a refused publish has to
    // leave as it was.
    const std::map<std::string, std::string> before = folder_snapshot(r.out);
    PublishReport report = publish(c, c.updater, c.signer, c.release);
    if (c.refusal.empty()) {
      EXPECT_TRUE(report.ok) << joined(report.errors);
      continue;
    }
    EXPECT_FALSE(report.ok);
    EXPECT_NE(joined(report.errors).find(c.refusal), std::string::npos) << joined(report.errors);
    // Compares folders and links as well as file bytes, so even an empty folder left by a refused
    // publish fails. EXPECT_TRUE keeps a failure from printing the contents of the whole site.
    EXPECT_TRUE(folder_snapshot(r.out) == before);
  }
}

TEST_F(SigningChecks, APlatformChangeIsPublishedWhenAskedFor) {
  Case windows{"", std::nullopt, {"2.2.2", std::nullopt, "FNH_Updater.exe"}, std::nullopt, 0, "", "Fernhollow.exe"};
  ASSERT_TRUE(publish(windows, windows.updater, std::nullopt, 0).ok);
  Case linux_release{"", std::nullopt, {"2.2.3", std::nullopt}, std::nullopt, 0, ""};
  // Without this the publish is refused, as in the table's last row, where a Linux release meets a
  // Windows site.
  linux_release.change_platform = true;
  PublishReport report = publish(linux_release, linux_release.updater, std::nullopt, 0);
  EXPECT_TRUE(report.ok) << joined(report.errors);
  EXPECT_EQ(r.site("client/Fernhollow.x86_64"), "the game");
}

// Quotes a path for the shell, so spaces are harmless; the path must not contain a single quote
// itself.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The real fnh-publish reads the keys out of the real updaters as their build wrote them:
// the build without keys is refused naming it and the key, the build with the test keys
// is published, and a dry run says what it would sign.
TEST(SigningChecksCommand, TheRealUpdatersKeysDecide) {
  Release r;
  r.put("dat/a.pck", "abc");
  fs::path key = fs::path(r.dir.path) / "studio_a.key";
  fs::copy_file(fs::path(FNH_TEST_KEY_DIR) / "studio_a.key", key);
  // Replaces all permission bits the copy came with, leaving the private key readable and writable
  // by its owner alone.
  fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write);
  // Copies the updater under the file name the publisher insists on. The folder, plain or keyed,
  // tells the two builds apart in the messages checked below, and overwriting lets the keyed one
  // be used for both the dry run and the real one.
  auto args = [&](const fs::path& updater) {
    fs::path copy = fs::path(r.dir.path) / (updater == FNH_UPDATER_BINARY ? "plain" : "keyed") / "FNH_Updater";
    fs::create_directories(copy.parent_path());
    fs::copy_file(updater, copy, fs::copy_options::overwrite_existing);
    return std::string(FNH_PUBLISH_BINARY) + " --game " + quoted(r.game) + " --updater " + quoted(copy) + " --out " +
           quoted(r.out) + " --sign " + quoted(key) + " --release 5";
  };
  std::string output, out_file = r.dir.file("output");
  EXPECT_EQ(run_command(args(FNH_UPDATER_BINARY), output, out_file), 1);
  EXPECT_NE(output.find("plain/FNH_Updater: refused: carries no release keys"), std::string::npos) << output;
  EXPECT_NE(output.find("studio_a.key.pub, the public half of the signing key " + key.string()), std::string::npos)
      << output;
  EXPECT_FALSE(fs::exists(r.out));

  EXPECT_EQ(run_command(args(FNH_SIGNED_UPDATER) + " --dry-run", output, out_file), 0) << output;
  // Stops after the first two digits of the year, so the check does not depend on the day the test
  // runs.
  EXPECT_NE(output.find("Would sign release 5, valid until 20"), std::string::npos) << output;
  // The dry run must leave no site behind, which also keeps release number 5 free for the real
  // publish that follows.
  EXPECT_FALSE(fs::exists(r.out));
  EXPECT_EQ(run_command(args(FNH_SIGNED_UPDATER), output, out_file), 0) << output;
  EXPECT_NE(output.find("Signed release 5 (dat/release.signed)"), std::string::npos) << output;
}

// The two test keys as the keyed test build carries them, read back from its file.
TEST(SigningChecksCommand, TheKeySetReadsBackFromTheBuilds) {
  // The result has three outcomes: keys, an empty list for an updater built without any, and no
  // value for a file that is not an updater.
  std::optional<std::vector<plat::P256PublicKey>> keyed = updater_release_keys(FNH_SIGNED_UPDATER);
  ASSERT_TRUE(keyed);
  std::vector<plat::P256PublicKey> expected;
  for (const char* name : {"studio_a.pub", "studio_b.pub"})
    expected.push_back(parse_public_key_pem(read_file(std::string(FNH_TEST_KEY_DIR) + "/" + name)).value());
  // Vector equality also checks the order: studio_a first, then studio_b.
  EXPECT_EQ(*keyed, expected);
  std::optional<std::vector<plat::P256PublicKey>> plain = updater_release_keys(FNH_UPDATER_BINARY);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->empty());
  EXPECT_FALSE(updater_release_keys(FNH_TEST_KEY_DIR "/studio_a.pub")) << "a file that is not an updater";
}

}  // namespace
