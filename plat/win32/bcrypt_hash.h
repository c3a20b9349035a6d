#pragma once
// One BCrypt hash object and its provider, shared by the MD5 and SHA-256 ports.
#include <cstddef>
#include <vector>
#include <windows.h>
#include <bcrypt.h>

namespace plat {

struct BcryptHash {
  BCRYPT_ALG_HANDLE provider = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  std::vector<unsigned char> hash_buffer;
};

// Opens algorithm's provider and a hash object in its own buffer; false when either fails.
inline bool open_bcrypt_hash(BcryptHash& h, LPCWSTR algorithm) {
  if (BCryptOpenAlgorithmProvider(&h.provider, algorithm, nullptr, 0) != 0) {
    h.provider = nullptr;
    return false;
  }
  DWORD object_length = 0;
  ULONG got = 0;
  BCryptGetProperty(h.provider, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&object_length), sizeof object_length,
                    &got, 0);
  h.hash_buffer.assign(object_length ? object_length : 1, 0);
  if (BCryptCreateHash(h.provider, &h.hash, h.hash_buffer.data(), static_cast<ULONG>(h.hash_buffer.size()), nullptr,
                       0, 0) == 0)
    return true;
  h.hash = nullptr;
  return false;
}

inline void close_bcrypt_hash(BcryptHash& h) {
  if (h.hash) BCryptDestroyHash(h.hash);
  if (h.provider) BCryptCloseAlgorithmProvider(h.provider, 0);
}

// BCrypt takes 32-bit counts: a larger block goes in pieces. False when a piece failed.
inline bool bcrypt_hash_data(BcryptHash& h, const void* data, size_t length) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  while (length > 0) {
    ULONG piece = static_cast<ULONG>(length > 0x40000000u ? 0x40000000u : length);
    if (BCryptHashData(h.hash, const_cast<PUCHAR>(bytes), piece, 0) != 0) return false;
    bytes += piece;
    length -= piece;
  }
  return true;
}

}  // namespace plat
