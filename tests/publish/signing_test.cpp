// fnh-publish's signed release: made with a key from --new-key, put into place last,
// naming every file of the site as it lies there, numbered upwards, and refused before
// any write when the key or the number is wrong.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/release_keys.h"
#include "engine/release_notes.h"
#include "engine/signed_release.h"
#include "plat/sha256.h"
#include "release_fixture.h"

using namespace engine;
using namespace publish;

namespace fs = std::filesystem;

namespace {

// Each test starts with two data files, a fresh key pair and an updater that carries the public
// half of that key, so request can be published signed as it stands. Tests then edit request, or a
// copy of it, and read the outcome from the report and from the site.
struct SignedPublish : ::testing::Test {
  void SetUp() override {
    r.put("dat/maps/a.pck", "pack a");
    r.put("dat/b c.pck", "pack b c");
    key = fs::path(r.dir.path) / "studio.key";
    ASSERT_TRUE(make_key_pair(key));
    // The key pair must exist by now, since the fake updater is given the text of the .pub file.
    r.put_updater_bytes(fake_keyed_updater("2.2.2", {read_file(key.string() + ".pub")}));
    request = r.request();
    // Key file, release number 1, valid for 30 days.
    request.signing = {key, 1, 30};
  }
  // Reads the release back from the site as an updater would: the signature is checked with the
  // public half first, and only the verified body is parsed. The value_or fallbacks keep a failed
  // EXPECT from turning into a read of an empty optional.
  SignedRelease published() {
    std::string text = r.site(std::string("dat/") + SIGNED_RELEASE_NAME);
    std::optional<plat::P256PublicKey> pub = parse_public_key_pem(read_file(key.string() + ".pub"));
    EXPECT_TRUE(pub);
    VerifiedText verified = verify_release_text(text, {pub.value_or(plat::P256PublicKey{})});
    EXPECT_EQ(verified.check, SignatureCheck::Signed);
    ReleaseParse parsed = parse_release_body(verified.body);
    EXPECT_TRUE(parsed.release) << text;
    return parsed.release.value_or(SignedRelease{});
  }
  Release r;
  fs::path key;
  PublishRequest request;
};

TEST_F(SignedPublish, NewKeyIsTheOwnersAloneAndNeverOverwritten) {
  struct stat info {};
  ASSERT_EQ(::stat(key.c_str(), &info), 0);
  // The mask drops the file type bits; 0600 is read and write for the owner and nothing for group
  // or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_TRUE(parse_public_key_pem(read_file(key.string() + ".pub")));
  std::string before = read_file(key.string());
  EXPECT_FALSE(make_key_pair(key));
  EXPECT_EQ(read_file(key.string()), before);
}

TEST_F(SignedPublish, TheReleaseNamesEverySiteFileAndCountsUp) {
  PublishReport report = publish_release(request);
  ASSERT_TRUE(report.ok) << joined(report.errors);
  SignedRelease release = published();
  EXPECT_EQ(release.number, 1u);
  // 30 days of 86400 seconds, so 2592000.
  EXPECT_EQ(release.expires - release.made, 30 * 86400);
  EXPECT_EQ(release.updater_version, report.updater_version);
  // Only the two data files are counted here; the game and the updater have fields of their own,
  // checked below.
  ASSERT_EQ(release.files.size(), 2u);
  for (const ReleaseFile& file : release.files) {
    // Paths in the release are relative to dat/. The bytes come from the site, not the source
    // folder, so the sums must fit what is served.
    std::string bytes = r.site("dat/" + file.path);
    plat::Sha256 sha;
    sha.update(bytes.data(), bytes.size());
    EXPECT_EQ(file.size, bytes.size()) << file.path;
    EXPECT_EQ(file.sha256, sha.finish_hex()) << file.path;
    EXPECT_EQ(file.md5, md5_of(bytes)) << file.path;
  }
  EXPECT_EQ(release.game.path, "Fernhollow.x86_64");
  EXPECT_EQ(release.updater.path, "FNH_Updater");

  request.signing.valid_days = 3;
  // Zero leaves the number to the publisher, which takes the site's 1 and makes it 2. An explicit
  // number may skip ahead, as 10 does next.
  request.signing.release = 0;
  ASSERT_TRUE(publish_release(request).ok);
  EXPECT_EQ(published().number, 2u);
  request.signing.release = 10;
  ASSERT_TRUE(publish_release(request).ok);
  EXPECT_EQ(published().number, 10u);
  EXPECT_EQ(published().expires - published().made, 3 * 86400);
}

// The notes are one more signed file: an updater that knows nothing of notes installs
// them like data, one that does shows them.
TEST_F(SignedPublish, ReleaseNotesAreSignedLikeEveryFile) {
  fs::path notes = fs::path(r.dir.path) / "notes.txt";
  ASSERT_TRUE(write_file(notes.string(), "The bridge holds again.\n"));
  request.notes = notes;
  PublishReport report = publish_release(request);
  ASSERT_TRUE(report.ok) << joined(report.errors);
  SignedRelease release = published();
  std::vector<std::string> paths;
  for (const ReleaseFile& file : release.files) paths.push_back(file.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"b c.pck", "maps/a.pck", engine::RELEASE_NOTES_NAME}));
  EXPECT_EQ(r.site(std::string("dat/") + engine::RELEASE_NOTES_NAME), "The bridge holds again.\n");
  EXPECT_NE(r.site("dat/filelist.txt").find(engine::RELEASE_NOTES_NAME), std::string::npos);

  // Taken after the good publish; each refusal below must leave the site equal to it.
  const std::map<std::string, std::string> site_before = folder_snapshot(r.out);
  struct Case {
    std::string notes;  // written to the notes file; "<none>": no such file
    const char* reason;
  };
  const Case cases[] = {
      {"<none>", "no such release notes file"},
      {"caf\xE9\n", "refused as release notes: is not UTF-8 text"},
      {std::string(engine::RELEASE_NOTES_LIMIT + 1, 'x'), "at most 16384"},
  };
  for (const Case& c : cases) {
    fs::remove(notes);
    if (c.notes != "<none>") {
      ASSERT_TRUE(write_file(notes.string(), c.notes));
    }
    PublishReport refused = publish_release(request);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(joined(refused.errors).find(c.reason), std::string::npos) << joined(refused.errors);
    EXPECT_TRUE(folder_snapshot(r.out) == site_before) << c.reason;
  }
  // The notes are acceptable again, so the reason looked for can only come from the data file put
  // beside them.
  ASSERT_TRUE(write_file(notes.string(), "fine\n"));
  r.put(std::string("dat/Release-Notes.TXT"), "a data file of that name");
  PublishReport clash = publish_release(request);
  EXPECT_NE(joined(clash.errors).find("dat/Release-Notes.TXT: refused: the release notes"), std::string::npos)
      << joined(clash.errors);
  // Without --notes the file would be the players' notes all the same, unchecked.
  request.notes.clear();
  PublishReport leftover = publish_release(request);
  EXPECT_FALSE(leftover.ok);
  EXPECT_NE(joined(leftover.errors).find("dat/Release-Notes.TXT: refused: players' updaters show this file as the "
                                         "release notes"),
            std::string::npos)
      << joined(leftover.errors);
  EXPECT_TRUE(folder_snapshot(r.out) == site_before);
}

TEST_F(SignedPublish, RefusalsComeBeforeTheFirstWrite) {
  ASSERT_TRUE(publish_release(request).ok);
  // With a changed pack waiting, a publish that wrongly went through would show in the snapshot.
  r.put("dat/maps/a.pck", "pack a, changed");
  const std::map<std::string, std::string> site_before = folder_snapshot(r.out);
  // Looks for the reason among all reported errors and compares the whole site, which stays the
  // same from case to case.
  auto refused = [&](const PublishRequest& req, const std::string& reason) {
    PublishReport report = publish_release(req);
    EXPECT_FALSE(report.ok) << reason;
    EXPECT_NE(joined(report.errors).find(reason), std::string::npos) << reason << ": " << joined(report.errors);
    EXPECT_TRUE(folder_snapshot(r.out) == site_before) << reason;
  };
  PublishRequest same = request;
  // The site already has release 1, and an equal number is not above it.
  same.signing.release = 1;
  refused(same, "--release 1: refused: not above the site's release 1");
  PublishRequest unsigned_publish = request;
  unsigned_publish.signing = {};
  refused(unsigned_publish, "the site is signed: publish with --sign");
  // request still asks for release 1, refused above as well, so the reason text is what tells this
  // case apart.
  fs::permissions(key, fs::perms::group_read, fs::perm_options::add);
  refused(request, "refused: the private key is readable by others");
  // Back to 0600, so the later cases do not meet the permission refusal.
  fs::permissions(key, fs::perms::group_read, fs::perm_options::remove);
  PublishRequest public_half = request;
  public_half.signing.key_file = key.string() + ".pub";
  // Owner-only rights let the public half get past the permission check and be refused for its
  // content.
  fs::permissions(public_half.signing.key_file, fs::perms::owner_read | fs::perms::owner_write);
  refused(public_half, "refused: not a P-256 private key in PEM");
  // Kept last, because the file stays in the source folder and would affect any publish after it.
  r.put(std::string("dat/") + SIGNED_RELEASE_NAME, "a data file with the site's own name");
  refused(request, "is the name of the site's signed release");
}

}  // namespace
