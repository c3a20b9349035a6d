/*
 * Computes SHA-256 piece by piece through a Windows CNG hash. One ok flag carries a failure in
 * opening or hashing forward, so the caller sees it only in finish_hex's result.
 */
#include "plat/sha256.h"

#include "plat/win32/bcrypt_hash.h"

namespace plat {

struct Sha256Impl : BcryptHash {};

Sha256::Sha256() : impl(std::make_unique<Sha256Impl>()) { ok = open_bcrypt_hash(*impl, BCRYPT_SHA256_ALGORITHM); }

Sha256::~Sha256() { close_bcrypt_hash(*impl); }

void Sha256::update(const void* data, size_t length) {
  if (ok) ok = bcrypt_hash_data(*impl, data, length);
}

// Ends the hash: ok is cleared, so later updates are ignored and a second call returns 64 zeros,
// as a failed hash does.
std::string Sha256::finish_hex() {
  unsigned char digest[32] = {};
  if (!ok || BCryptFinishHash(impl->hash, digest, sizeof digest, 0) != 0)
    for (unsigned char& b : digest) b = 0;
  ok = false;
  return bytes_hex(digest, sizeof digest);
}

}  // namespace plat
