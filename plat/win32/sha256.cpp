#include "plat/sha256.h"

#include <vector>
#include <windows.h>
#include <bcrypt.h>

namespace plat {

struct Sha256Impl {
  BCRYPT_ALG_HANDLE provider = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  std::vector<unsigned char> hash_buffer;
};

Sha256::Sha256() : impl(std::make_unique<Sha256Impl>()) {
  if (BCryptOpenAlgorithmProvider(&impl->provider, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) {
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

Sha256::~Sha256() {
  if (impl->hash) BCryptDestroyHash(impl->hash);
  if (impl->provider) BCryptCloseAlgorithmProvider(impl->provider, 0);
}

void Sha256::update(const void* data, size_t length) {
  // BCrypt takes 32-bit counts: a larger block goes in pieces.
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  while (ok && length > 0) {
    ULONG piece = static_cast<ULONG>(length > 0x40000000u ? 0x40000000u : length);
    ok = BCryptHashData(impl->hash, const_cast<PUCHAR>(bytes), piece, 0) == 0;
    bytes += piece;
    length -= piece;
  }
}

std::string Sha256::finish_hex() {
  unsigned char digest[32] = {};
  if (!ok || BCryptFinishHash(impl->hash, digest, sizeof digest, 0) != 0)
    for (unsigned char& b : digest) b = 0;
  ok = false;
  return bytes_hex(digest, sizeof digest);
}

}  // namespace plat
