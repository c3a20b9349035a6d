#include "plat/md5.h"

#include <vector>
#include <windows.h>
#include <bcrypt.h>

namespace plat {

struct Md5Impl {
  BCRYPT_ALG_HANDLE provider = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  std::vector<unsigned char> hash_buffer;
};

Md5::Md5() : impl(std::make_unique<Md5Impl>()) {
  if (BCryptOpenAlgorithmProvider(&impl->provider, BCRYPT_MD5_ALGORITHM, nullptr, 0) != 0) {
    impl->provider = nullptr;
    return;
  }
  DWORD object_length = 0;
  ULONG got = 0;
  BCryptGetProperty(impl->provider, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&object_length),
                    sizeof object_length, &got, 0);
  impl->hash_buffer.assign(object_length ? object_length : 1, 0);
  ok = BCryptCreateHash(impl->provider, &impl->hash, impl->hash_buffer.data(),
                        static_cast<ULONG>(impl->hash_buffer.size()), nullptr, 0, 0) == 0;
  if (!ok) impl->hash = nullptr;
}

Md5::~Md5() {
  if (impl->hash) BCryptDestroyHash(impl->hash);
  if (impl->provider) BCryptCloseAlgorithmProvider(impl->provider, 0);
}

void Md5::update(const void* data, size_t length) {
  if (ok && length > 0)
    BCryptHashData(impl->hash, static_cast<PUCHAR>(const_cast<void*>(data)), static_cast<ULONG>(length), 0);
}

std::string Md5::finish_hex() {
  unsigned char digest[16] = {};
  if (ok && BCryptFinishHash(impl->hash, digest, sizeof digest, 0) != 0)
    for (unsigned char& b : digest) b = 0;
  ok = false;
  return digest_hex(digest);
}

}  // namespace plat
