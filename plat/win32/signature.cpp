/*
 * Signs and verifies ECDSA P-256 messages through Windows CNG. Both directions open the algorithm,
 * hash the message with SHA-256, import the raw key as a CNG blob and then work on the digest, so
 * callers pass the message itself and not its hash. The handles are held by small owners that
 * release them on every return path.
 */
#include "plat/signature.h"

#include <vector>
#include <windows.h>
#include <bcrypt.h>

namespace plat {

namespace {

// Owns an algorithm handle; null means the open failed, so users test handle before use. Callers
// declare it ahead of their Key, so the key is destroyed first and the provider closed last.
struct Provider {
  BCRYPT_ALG_HANDLE handle = nullptr;
  explicit Provider(LPCWSTR algorithm) {
    if (BCryptOpenAlgorithmProvider(&handle, algorithm, nullptr, 0) != 0) handle = nullptr;
  }
  ~Provider() {
    if (handle) BCryptCloseAlgorithmProvider(handle, 0);
  }
};

struct Key {
  BCRYPT_KEY_HANDLE handle = nullptr;
  ~Key() {
    if (handle) BCryptDestroyKey(handle);
  }
};

bool sha256(std::string_view message, unsigned char (&digest)[32]) {
  Provider sha(BCRYPT_SHA256_ALGORITHM);
  return sha.handle &&
         BCryptHash(sha.handle, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(message.data())),
                    static_cast<ULONG>(message.size()), digest, sizeof digest) == 0;
}

// BCRYPT_ECCKEY_BLOB's header, then X and Y, then (for a private blob) the scalar.
bool import_key(const Provider& ecdsa, const P256PublicKey& key, const P256PrivateKey* secret, Key& out) {
  // With 32-byte X, Y and scalar, the 8-byte header gives 72 bytes for a public blob and 104 for a
  // private one.
  std::vector<unsigned char> blob(sizeof(BCRYPT_ECCKEY_BLOB) + key.size() + (secret ? secret->size() : 0));
  // The magic has to agree with the blob type passed to the import below; both follow from whether
  // secret is null. The 32 is the byte length of each coordinate.
  BCRYPT_ECCKEY_BLOB header{secret ? static_cast<ULONG>(BCRYPT_ECDSA_PRIVATE_P256_MAGIC)
                                   : static_cast<ULONG>(BCRYPT_ECDSA_PUBLIC_P256_MAGIC),
                            32};
  std::copy(reinterpret_cast<unsigned char*>(&header), reinterpret_cast<unsigned char*>(&header) + sizeof header,
            blob.begin());
  std::copy(key.begin(), key.end(), blob.begin() + sizeof header);
  if (secret) std::copy(secret->begin(), secret->end(), blob.begin() + sizeof header + key.size());
  return BCryptImportKeyPair(ecdsa.handle, nullptr, secret ? BCRYPT_ECCPRIVATE_BLOB : BCRYPT_ECCPUBLIC_BLOB,
                             &out.handle, blob.data(), static_cast<ULONG>(blob.size()), 0) == 0;
}

}  // namespace

bool p256_verify(const P256PublicKey& key, std::string_view message, const P256Signature& signature) {
  unsigned char digest[32];
  Provider ecdsa(BCRYPT_ECDSA_P256_ALGORITHM);
  Key imported;
  if (!ecdsa.handle || !sha256(message, digest) || !import_key(ecdsa, key, nullptr, imported)) return false;
  // The signature is the raw r and s, 32 bytes each, not a DER structure. A malformed signature
  // and a mismatch both come back as false.
  return BCryptVerifySignature(imported.handle, nullptr, digest, sizeof digest,
                               const_cast<PUCHAR>(signature.data()), static_cast<ULONG>(signature.size()), 0) == 0;
}

std::optional<P256Signature> p256_sign(const P256PrivateKey& secret, const P256PublicKey& key,
                                       std::string_view message) {
  unsigned char digest[32];
  Provider ecdsa(BCRYPT_ECDSA_P256_ALGORITHM);
  Key imported;
  if (!ecdsa.handle || !sha256(message, digest) || !import_key(ecdsa, key, &secret, imported)) return std::nullopt;
  P256Signature out{};
  ULONG got = 0;
  // A signature of another length than the fixed array is treated as failure, so no partly filled
  // result gets out.
  if (BCryptSignHash(imported.handle, nullptr, digest, sizeof digest, out.data(), static_cast<ULONG>(out.size()),
                     &got, 0) != 0 ||
      got != out.size())
    return std::nullopt;
  return out;
}

}  // namespace plat
