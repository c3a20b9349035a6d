/*
 * Computes SHA-256 through OpenSSL's EVP digest calls; once a step fails, ok stays false and later
 * updates are skipped.
 */
#include "plat/sha256.h"

#include <openssl/evp.h>

namespace plat {

struct Sha256Impl {
  EVP_MD_CTX* ctx = nullptr;
};

Sha256::Sha256() : impl(std::make_unique<Sha256Impl>()) {
  impl->ctx = EVP_MD_CTX_new();
  ok = impl->ctx && EVP_DigestInit_ex(impl->ctx, EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256() { EVP_MD_CTX_free(impl->ctx); }

void Sha256::update(const void* data, size_t length) {
  if (ok && length > 0) ok = EVP_DigestUpdate(impl->ctx, data, length) == 1;
}

std::string Sha256::finish_hex() {
  unsigned char digest[32] = {};
  unsigned int size = 0;
  if (!ok || EVP_DigestFinal_ex(impl->ctx, digest, &size) != 1 || size != sizeof digest)
    for (unsigned char& b : digest) b = 0;
  // The digest is spent after finishing, so a second call takes the zero path instead of
  // finalising the context again.
  ok = false;
  return bytes_hex(digest, sizeof digest);
}

}  // namespace plat
