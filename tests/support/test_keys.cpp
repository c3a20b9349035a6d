/*
 * Pairs each signer's public key, parsed from a PEM file in FNH_TEST_KEY_DIR, with the private key
 * kept here as hex digits. test_key loads a pair on first request and keeps it, while test_key_pem
 * reads the file anew on each call.
 */
#include "support/test_keys.h"

#include <gtest/gtest.h>

#include <map>

#include "core/options.h"
#include "engine/release_keys.h"
#include "support/temp_dir.h"

using namespace core;
using namespace engine;

namespace {

const char* file_name(Signer signer) {
  switch (signer) {
    case Signer::StudioA: return "studio_a.pub";
    case Signer::StudioB: return "studio_b.pub";
    default: return "stranger.pub";
  }
}

const char* secret_hex(Signer signer) {
  switch (signer) {
    case Signer::StudioA: return "3cba59a9af4e33ca8248d929dc07ae92de345bf5b1431cf74cfdb13711cb8339";
    case Signer::StudioB: return "151f97ab1821a685ea792aa981edf8ab1d97a6197ccfb34a9ba76b704fcdd128";
    default: return "84a02eafb998697b5024ea81e04c56025ed690329be6e2ed519464534b3c2e15";
  }
}

TestKey load(Signer signer) {
  TestKey key;
  std::optional<plat::P256PublicKey> pub = parse_public_key_pem(test_key_pem(signer));
  // A key that cannot be read or parsed fails the running test but does not stop it; the public
  // half then stays zero.
  EXPECT_TRUE(pub.has_value()) << file_name(signer);
  if (pub) key.key = *pub;
  std::string hex = secret_hex(signer);
  // Two hex digits make one byte: byte 3 comes from digits 6 and 7.
  for (size_t i = 0; i < key.secret.size(); ++i) key.secret[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  return key;
}

}  // namespace

std::string test_key_pem(Signer signer) { return read_file(join_path(FNH_TEST_KEY_DIR, file_name(signer))); }

const TestKey& test_key(Signer signer) {
  static std::map<Signer, TestKey> keys;
  auto found = keys.find(signer);
  // Map nodes do not move, so references handed out earlier survive the loading of another signer.
  if (found == keys.end()) found = keys.emplace(signer, load(signer)).first;
  return found->second;
}
