#pragma once
// ECDSA on the P-256 curve over SHA-256, through the system's own cryptography.
// Keys and signatures travel as raw bytes, the form both platforms import directly:
// a public key is X then Y (32 bytes each), a signature r then s (32 bytes each), a
// private key the 32-byte scalar.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace plat {

using P256PublicKey = std::array<uint8_t, 64>;
using P256PrivateKey = std::array<uint8_t, 32>;
using P256Signature = std::array<uint8_t, 64>;

// True only when signature is key's signature of message. A key the system will not
// import (a point off the curve) verifies nothing.
bool p256_verify(const P256PublicKey& key, std::string_view message, const P256Signature& signature);

// For the studio's tool and the tests: signs message with the key pair. Empty when the
// system refuses the key.
std::optional<P256Signature> p256_sign(const P256PrivateKey& secret, const P256PublicKey& key,
                                       std::string_view message);

}  // namespace plat
