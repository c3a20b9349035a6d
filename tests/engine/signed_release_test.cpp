// The signed release's format as the studio's tool writes it and the updater reads it,
// the studio's keys in PEM, and the platform's P-256 signatures.
#include <gtest/gtest.h>

#include <functional>

#include "engine/release_keys.h"
#include "engine/signed_release.h"
#include "support/test_keys.h"

using namespace engine;

namespace {

// Digests in the one spelling the format takes, 32 and 64 lower-case hex digits; an upper-case MD5
// is among the breaks below.
const std::string MD5(32, 'a');
const std::string SHA(64, 'b');

// A valid release that the other tests alter or sign. Its files cover an empty file, a name with a
// space, a name beyond ASCII in UTF-8 and a size too large for 32 bits. They stand in path order,
// which the writer insists on.
SignedRelease sample() {
  SignedRelease r;
  r.number = 12;
  r.made = 1766140800;  // 2025-12-19T10:40:00Z
  r.expires = r.made + 30 * 86400;
  // Packs 2.10.3 into one number with 20 bits for each of the two lower parts, so versions compare
  // as plain integers. The casts matter: shifting an int by 40 would be undefined.
  r.updater_version = (uint64_t{2} << 40) | (uint64_t{10} << 20) | 3;
  r.updater = {"FNH_Updater.exe", 4000, MD5, SHA};
  r.game = {"Fernhollow.exe", 9, MD5, SHA};
  r.files = {{"a b.pck", 0, MD5, SHA}, {"maps/\xC3\xA9t\xC3\xA9.pck", 123456789012, MD5, SHA}};
  return r;
}

TEST(SignedReleaseFormat, WhatIsWrittenReadsBackTheSame) {
  SignedRelease r = sample();
  // An empty body is how the writer refuses a release.
  std::string body = release_body(r);
  ASSERT_FALSE(body.empty());
  const std::string head =
      "FNH-RELEASE 1\nrelease 12\nmade 2025-12-19T10:40:00Z\nexpires 2026-01-18T10:40:00Z\nupdater 2.10.3 4000 ";
  EXPECT_EQ(body.substr(0, head.size()), head);
  ReleaseParse parsed = parse_release_body(body);
  ASSERT_TRUE(parsed.release) << "line " << parsed.bad_line;
  // Writing the parsed release out again and comparing the text covers all the fields the format
  // carries without naming them.
  EXPECT_EQ(release_body(*parsed.release), body);
  EXPECT_EQ(parsed.release->files[1].size, 123456789012u);
  EXPECT_EQ(parsed.release->updater_version, r.updater_version);
}

TEST(SignedReleaseFormat, TheWriterRefusesWhatTheParserWouldRefuse) {
  std::vector<std::function<void(SignedRelease&)>> breaks = {
      [](SignedRelease& r) { r.files[0].path = "../x"; },
      [](SignedRelease& r) { r.files[0].path = "a\\b"; },
      [](SignedRelease& r) { r.files[0].path = " lead"; },
      [](SignedRelease& r) { r.files[1].path = r.files[0].path; },  // twice
      [](SignedRelease& r) { std::swap(r.files[0], r.files[1]); },  // out of order
      [](SignedRelease& r) { r.files[0].md5 = std::string(32, 'A'); },
      [](SignedRelease& r) { r.game.path = "bin/Fernhollow.exe"; },
      [](SignedRelease& r) { r.expires = r.made - 1; },
      [](SignedRelease& r) { r.number = 0; },
  };
  for (size_t i = 0; i < breaks.size(); ++i) {
    // A fresh sample for each break, as the break changes it in place and must be the only thing
    // wrong.
    SignedRelease r = sample();
    breaks[i](r);
    EXPECT_EQ(release_body(r), "") << "break " << i;
  }
}

// Each body is the sample's with one change; the parser names the line it stopped at.
TEST(SignedReleaseFormat, TheParserRefusesEveryOtherSpelling) {
  const std::string good = release_body(sample());
  struct Case {
    std::string from, to;
    size_t line;
  };
  const Case cases[] = {
      {"FNH-RELEASE 1", "FNH-RELEASE 2", 1},
      {"release 12", "release 012", 2},
      {"release 12", "release  12", 2},
      {"release 12", "release 99999999999999999999", 2},
      {"made 2025-12-19T10:40:00Z", "made 2025-02-29T10:40:00Z", 3},
      {"expires 2026-01-18T10:40:00Z", "expires 2026-01-18 10:40:00", 4},
      {"updater 2.10.3", "updater 2.010.3", 5},
      {"game 9 ", "game 9  ", 6},
      {"file 0 ", "file -0 ", 7},
      {"a b.pck\n", "a b.pck\r\n", 7},
      {"file 0 ", "files 0 ", 7},
  };
  for (const Case& c : cases) {
    std::string body = good;
    size_t at = body.find(c.from);
    // If the sample changes and a text to replace is no longer in it, the case stops here instead
    // of passing npos to replace.
    ASSERT_NE(at, std::string::npos) << c.from;
    body.replace(at, c.from.size(), c.to);
    ReleaseParse parsed = parse_release_body(body);
    EXPECT_FALSE(parsed.release) << c.to;
    EXPECT_EQ(parsed.bad_line, c.line) << c.to;
  }
  EXPECT_FALSE(parse_release_body(good.substr(0, good.size() - 1)).release) << "a last line without its LF";
  EXPECT_FALSE(parse_release_body("").release);
}

TEST(SignedReleaseFormat, DatesAreUtcInOneSpelling) {
  EXPECT_EQ(utc_text(0), "1970-01-01T00:00:00Z");
  // 2000 is a leap year because 400 divides it, and this is the last second before 1 March. 2100
  // is divisible by 100 but not by 400, so its 29 February is refused below.
  EXPECT_EQ(parse_utc_text("2000-02-29T23:59:59Z"), 951868799);
  EXPECT_EQ(utc_text(951868799), "2000-02-29T23:59:59Z");
  EXPECT_FALSE(parse_utc_text("2100-02-29T00:00:00Z"));
  EXPECT_FALSE(parse_utc_text("2026-13-01T00:00:00Z"));
  EXPECT_FALSE(parse_utc_text("2026-01-01T24:00:00Z"));
  // The same instant as with a Z, but an offset is refused even when it is zero.
  EXPECT_FALSE(parse_utc_text("2026-01-01T00:00:00+00:00"));
}

TEST(ReleaseKeys, TheStudioKeysReadFromPemAndNothingElseDoes) {
  EXPECT_TRUE(parse_public_key_pem(test_key_pem(Signer::StudioA)));
  EXPECT_TRUE(parse_public_key_pem(test_key_pem(Signer::StudioB)));
  std::string pem = test_key_pem(Signer::StudioA);
  std::string p384 =
      "-----BEGIN PUBLIC KEY-----\n"
      "MHYwEAYHKoZIzj0CAQYFK4EEACIDYgAExUadMlDdfvPGbTe78K/2hrppk66MiuGf\n"
      "Yzpk9gT0WCCpL2BCwEe/e0yzanf6ol2bR/S8H197apuzySAU5E9tcBMjT2AXMP+/\n"
      "rRd2ze+0B6JmWZvSAb0w1IF1mJqF9Vxz\n"
      "-----END PUBLIC KEY-----\n";
  EXPECT_FALSE(parse_public_key_pem(p384)) << "another curve";
  std::string broken = pem;
  // The BEGIN line takes 27 characters with its line feed, so index 40 falls inside the base64
  // text, where an asterisk is not allowed.
  broken[40] = '*';
  EXPECT_FALSE(parse_public_key_pem(broken));
  EXPECT_FALSE(parse_public_key_pem(pem.substr(0, pem.size() / 2)));
}

// The platform's signatures: what one studio key signs, only that key verifies, and a
// signature of other bytes or a point off the curve verifies nothing.
TEST(ReleaseSignature, OnlyTheSigningKeyVerifiesTheSignedBytes) {
  const TestKey& a = test_key(Signer::StudioA);
  const TestKey& b = test_key(Signer::StudioB);
  std::string body = release_body(sample());
  std::optional<plat::P256Signature> signature = plat::p256_sign(a.secret, a.key, body);
  ASSERT_TRUE(signature);
  std::string text = signed_release_text(body, *signature);

  // The signer's key comes second, so this passes only if the check goes on after the first key
  // fails.
  VerifiedText verified = verify_release_text(text, {b.key, a.key});
  EXPECT_EQ(verified.check, SignatureCheck::Signed);
  EXPECT_EQ(verified.body, body);
  // The signature line is well formed but no given key matches it, which gives NotSigned.
  // Unreadable, further down, is for a text whose trailer cannot be found.
  EXPECT_EQ(verify_release_text(text, {b.key}).check, SignatureCheck::NotSigned);
  EXPECT_EQ(verify_release_text(text, {}).check, SignatureCheck::NotSigned);

  // Works on a copy, since the good key is needed again below.
  plat::P256PublicKey off_curve = a.key;
  off_curve[63] ^= 1;
  EXPECT_FALSE(plat::p256_verify(off_curve, body, *signature));
  // ECDSA requires both halves of a signature to be at least 1, so zeros must fail for any key and
  // text.
  plat::P256Signature zero{};
  EXPECT_FALSE(plat::p256_verify(a.key, body, zero));
  // Text after the signature line, or a line feed missing before it, leaves no trailer.
  EXPECT_EQ(verify_release_text(text + "\n", {a.key}).check, SignatureCheck::Unreadable);
  std::string joined = text;
  // Removes the line feed that ends the body, so its last line and the signature line run
  // together.
  joined.erase(body.size() - 1, 1);
  EXPECT_EQ(verify_release_text(joined, {a.key}).check, SignatureCheck::Unreadable);
}

}  // namespace
