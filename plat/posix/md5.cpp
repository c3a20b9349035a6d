/*
 * Computes MD5 through OpenSSL's EVP interface, with ok carrying a failure from construction
 * through update to finish_hex.
 */
#include "plat/md5.h"

#include <openssl/evp.h>

namespace plat {

struct Md5Impl {
  EVP_MD_CTX* ctx = nullptr;
};

Md5::Md5() : impl(std::make_unique<Md5Impl>()) {
  impl->ctx = EVP_MD_CTX_new();
  ok = impl->ctx && EVP_DigestInit_ex(impl->ctx, EVP_md5(), nullptr) == 1;
}

// EVP_MD_CTX_free accepts null, so a failed allocation needs no check.
Md5::~Md5() { EVP_MD_CTX_free(impl->ctx); }

void Md5::update(const void* data, size_t length) {
  if (ok && length > 0) ok = EVP_DigestUpdate(impl->ctx, data, length) == 1;
}

std::string Md5::finish_hex() {
  unsigned char digest[EVP_MAX_MD_SIZE] = {};
  unsigned int size = 0;
  if (!ok || EVP_DigestFinal_ex(impl->ctx, digest, &size) != 1) {
    for (unsigned char& b : digest) b = 0;
  }
  // The context is spent: later updates are skipped and a second finish_hex gives zeros.
  ok = false;
  return digest_hex(digest);
}

}  // namespace plat
