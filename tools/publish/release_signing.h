#pragma once
// The studio's side of signed releases: the key pair, and the signed release that a
// publish writes last, after every file it names.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plat/signature.h"
#include "tools/publish/failure.h"

namespace publish {

inline constexpr int DEFAULT_VALID_DAYS = 30;
inline constexpr int MAX_VALID_DAYS = 3650;

// Makes a P-256 key pair: file (the private key, PEM, mode 0600) and file + ".pub" (the
// public key, PEM). Refuses to overwrite either.
Result<void> make_key_pair(const std::filesystem::path& file);

struct SigningKey {
  plat::P256PrivateKey secret{};
  plat::P256PublicKey key{};
};
// Reads a private key that only its owner can read (as ssh insists); the failure names the
// file and the reason when it cannot be used.
Result<SigningKey> load_signing_key(const std::filesystem::path& file);

// The release keys an updater executable trusts, read from the key set its build wrote
// into it (engine/release_keys.h); empty when the file holds no key set or cannot be read,
// an empty list for a build without keys. A key text that does not read is left out, as
// the updater itself leaves it out.
std::optional<std::vector<plat::P256PublicKey>> updater_release_keys(const std::filesystem::path& updater);
// A short name of a public key for messages: the first 16 hex digits of the SHA-256 of
// its point.
std::string key_fingerprint(const plat::P256PublicKey& key);

struct SigningRequest {
  std::filesystem::path key_file;  // empty: the release is not signed
  uint64_t release = 0;            // 0: the site's current number + 1
  int valid_days = DEFAULT_VALID_DAYS;
};

// Everything decided before the first write: the key, and the number the new release
// gets. Errors go to errors.
struct SigningPlan {
  bool sign = false;
  SigningKey key;
  uint64_t number = 0;
  int valid_days = DEFAULT_VALID_DAYS;
};
SigningPlan plan_signing(const SigningRequest& request, const std::filesystem::path& site,
                         std::vector<std::string>& errors);

// A file the signed release names: its path relative to dat/ (data) or its name
// (executables), the file it is published from, and the MD5 the plan took of it.
struct SignedEntry {
  std::string path;
  std::filesystem::path source;
  std::string md5;
};
// The signed text of dat/release.signed, naming every data file, the game and the
// updater. Fails when a source changed since the plan read it or the system would not
// sign.
Result<std::string> signed_release_for(const SigningPlan& plan, const std::vector<SignedEntry>& data,
                                       const SignedEntry& game, const SignedEntry& updater, uint64_t updater_version,
                                       int64_t now);

}  // namespace publish
