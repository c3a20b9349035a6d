#pragma once
// The signed release: one text per release that names every file a player installs
// (data files, the game executable, the updater) with its size, MD5 and SHA-256, the
// release's number and its lifetime, followed by the studio's signature of all of it.
// Content and signature travel in one file, so no two objects can disagree.
//
//   FNH-RELEASE 1
//   release 42
//   made 2026-12-19T10:00:00Z
//   expires 2027-01-18T10:00:00Z
//   updater <version> <size> <md5> <sha256> <name>
//   game <size> <md5> <sha256> <name>
//   file <size> <md5> <sha256> <path>          (zero or more, paths in strictly rising byte order)
//   signature <128 hex: r and s of ECDSA P-256 over SHA-256 of every byte before this line>
//
// Every line ends in LF alone; fields are separated by one blank; the name or path is
// the rest of its line. Numbers are decimal without leading zeros, digests lower-case
// hex. Nothing else is accepted: the writer and the parser below are the only two
// places that know the format, and the parser takes a text only after its signature
// has been checked.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plat/signature.h"

namespace engine {

inline constexpr const char* SIGNED_RELEASE_NAME = "release.signed";
inline constexpr const char* SIGNED_RELEASE_PATH = "/dat/release.signed";
// A larger answer is not read to its end.
inline constexpr size_t SIGNED_RELEASE_LIMIT = 64u * 1024u * 1024u;

struct ReleaseFile {
  std::string path;  // data path as the file list writes it, or the executable's name
  uint64_t size = 0;
  std::string md5;     // 32 lower-case hex characters
  std::string sha256;  // 64 lower-case hex characters
};

struct SignedRelease {
  uint64_t number = 0;
  int64_t made = 0;     // Unix seconds, UTC
  int64_t expires = 0;  // Unix seconds, UTC
  uint64_t updater_version = 0;  // packed as parse_version packs it
  ReleaseFile updater;
  ReleaseFile game;
  std::vector<ReleaseFile> files;
};

// ---- Writing (the studio's tool) ----

// The text before the signature line; empty when the release cannot be written in the
// format (a path the updater would refuse, a blank or LF in a name, paths out of order).
std::string release_body(const SignedRelease& release);
// body followed by its signature line.
std::string signed_release_text(const std::string& body, const plat::P256Signature& signature);

// ---- Reading (the updater) ----

enum class SignatureCheck {
  Signed,      // signed by one of the keys; body set
  Unreadable,  // no signature line where it must be
  NotSigned,   // a signature line, but by none of the keys (or of other bytes)
};
struct VerifiedText {
  SignatureCheck check = SignatureCheck::Unreadable;
  std::string_view body;  // the signed bytes, a view into the text
};
// Looks at nothing but the trailer and the signature: no byte of the body is parsed.
VerifiedText verify_release_text(std::string_view text, const std::vector<plat::P256PublicKey>& keys);

struct ReleaseParse {
  std::optional<SignedRelease> release;
  size_t bad_line = 0;  // 1-based, when release is empty
};
// The signed body, in one pass.
ReleaseParse parse_release_body(std::string_view body);
// The same, each data file handed to on_file as it is read and none kept in files: an
// updater checking a large game need not hold every record at once. On a bad line
// the files handed over so far are of no use.
ReleaseParse parse_release_body(std::string_view body, const std::function<void(const ReleaseFile&)>& on_file);

// For the studio's tool reading back its own site: the text before the signature line,
// unverified (the site may have been signed with the key being retired). Empty when
// there is no signature line. The updater never parses a body it has not verified.
std::string_view unverified_body(std::string_view text);

// "2026-12-19T10:00:00Z" and back; empty for a text in any other form.
std::string utc_text(int64_t seconds);
std::optional<int64_t> parse_utc_text(std::string_view text);

}  // namespace engine
