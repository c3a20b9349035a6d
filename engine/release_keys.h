#pragma once
// The studio's public keys that this executable trusts to sign releases, built in with
// the build setting FNH_RELEASE_KEYS. Each executable links one generated key set (see
// cmake/release_keys.cmake); a build without the setting links the empty one and then
// checks nothing, exactly as before signed releases existed.
#include <optional>
#include <string_view>
#include <vector>

#include "plat/signature.h"

namespace engine {

// The key set this executable links, as cmake/release_keys.cmake writes it:
// "FNH_RELEASE_KEY_SET=<count>;" and the count PEM texts, then a NUL and the search key
// "FNH_RELEASE_KEY_SET=" alone. The set comes first in the same array, so the first
// occurrence of the key in any executable is that executable's own set; the key is
// written nowhere else in the program. A build without keys holds the set with count 0.
extern "C" const char fnh_release_key_set[];

// The PEM texts of the built-in public keys ("-----BEGIN PUBLIC KEY-----" ...), at most two.
std::vector<std::string_view> built_in_release_key_texts();

// The PEM texts of the key set in an executable's bytes (views into them); empty when
// the bytes hold no key set at all (an updater built before the set was written into
// it, or not an updater), an empty list for a build without keys.
std::optional<std::vector<std::string_view>> release_key_texts_in(std::string_view executable);

// True when keys are built in: every run then requires a signed release.
bool releases_checked();

// The built-in keys, parsed once. A key text that cannot be read is left out, so a build
// with only broken keys trusts nothing and refuses every release.
const std::vector<plat::P256PublicKey>& release_keys();

// A P-256 public key in PEM (SubjectPublicKeyInfo with an uncompressed point, as OpenSSL
// writes it); empty for anything else.
std::optional<plat::P256PublicKey> parse_public_key_pem(std::string_view pem);

}  // namespace engine
