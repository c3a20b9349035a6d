#pragma once
// The studio's public keys that this executable trusts to sign releases, built in with
// the build setting FNH_RELEASE_KEYS. Each executable links one generated key set (see
// cmake/release_keys.cmake); a build without the setting links the empty one and then
// checks nothing, exactly as before signed releases existed.
#include <optional>
#include <string_view>
#include <vector>

#include "plat/signature.h"

// The PEM texts of the built-in public keys ("-----BEGIN PUBLIC KEY-----" ...), at most two.
std::vector<std::string_view> built_in_release_key_texts();

// True when keys are built in: every run then requires a signed release.
bool releases_checked();

// The built-in keys, parsed once. A key text that cannot be read is left out, so a build
// with only broken keys trusts nothing and refuses every release.
const std::vector<plat::P256PublicKey>& release_keys();

// A P-256 public key in PEM (SubjectPublicKeyInfo with an uncompressed point, as OpenSSL
// writes it); empty for anything else.
std::optional<plat::P256PublicKey> parse_public_key_pem(std::string_view pem);
