#include "plat/md5.h"

#include "plat/win32/bcrypt_hash.h"

namespace plat {

struct Md5Impl : BcryptHash {};

Md5::Md5() : impl(std::make_unique<Md5Impl>()) { ok = open_bcrypt_hash(*impl, BCRYPT_MD5_ALGORITHM); }

Md5::~Md5() { close_bcrypt_hash(*impl); }

void Md5::update(const void* data, size_t length) {
  // A failed piece shows as a wrong digest, which the download's check then refuses.
  if (ok) bcrypt_hash_data(*impl, data, length);
}

std::string Md5::finish_hex() {
  unsigned char digest[16] = {};
  if (ok && BCryptFinishHash(impl->hash, digest, sizeof digest, 0) != 0)
    for (unsigned char& b : digest) b = 0;
  ok = false;
  return digest_hex(digest);
}

}  // namespace plat
