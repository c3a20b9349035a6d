/*
 * Signs and checks P-256 signatures through OpenSSL's EVP interface. Both entry points first build
 * a key object with make_key; p256_verify then turns the raw signature into DER with to_der, while
 * p256_sign turns OpenSSL's DER output back into raw bytes with from_der. A failing step comes out
 * as false or an empty optional. Calls share no state, since each builds its own OpenSSL objects.
 */
#include "plat/signature.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>
#include <vector>

namespace plat {

namespace {

struct Free {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
  void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
  // The private scalar passes through here, so its memory is wiped before it is freed.
  void operator()(BIGNUM* p) const { BN_clear_free(p); }
  void operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Free>;

// The key from its raw parts; fromdata checks that the point lies on the curve.
Owned<EVP_PKEY> make_key(const P256PublicKey& key, const P256PrivateKey* secret) {
  unsigned char point[65];
  point[0] = 0x04;  // uncompressed
  std::copy(key.begin(), key.end(), point + 1);
  Owned<OSSL_PARAM_BLD> build(OSSL_PARAM_BLD_new());
  Owned<BIGNUM> scalar(secret ? BN_bin2bn(secret->data(), static_cast<int>(secret->size()), nullptr) : nullptr);
  if (!build || (secret && !scalar)) return nullptr;
  // The builder keeps pointers to point and scalar rather than copies, so both must stay alive
  // until OSSL_PARAM_BLD_to_param has run.
  if (!OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) ||
      !OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point) ||
      (scalar && !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar.get())))
    return nullptr;
  Owned<OSSL_PARAM> params(OSSL_PARAM_BLD_to_param(build.get()));
  Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* made = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &made, secret ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
    return nullptr;
  Owned<EVP_PKEY> owned(made);
  // fromdata takes a point as given; the check below refuses one that is not on the curve.
  Owned<EVP_PKEY_CTX> check(EVP_PKEY_CTX_new_from_pkey(nullptr, owned.get(), nullptr));
  if (!check || EVP_PKEY_public_check(check.get()) != 1) return nullptr;
  return owned;
}

// OpenSSL speaks DER (a SEQUENCE of two INTEGERs); the signature travels as r || s.
std::vector<unsigned char> to_der(const P256Signature& signature) {
  Owned<ECDSA_SIG> sig(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(signature.data(), 32, nullptr);
  BIGNUM* s = BN_bin2bn(signature.data() + 32, 32, nullptr);
  // ECDSA_SIG_set0 takes ownership of r and s only when it succeeds. On failure they are still
  // ours to free; afterwards sig frees them, and freeing them here too would be a double free.
  if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return {};
  }
  unsigned char* der = nullptr;
  int length = i2d_ECDSA_SIG(sig.get(), &der);
  if (length <= 0) return {};
  std::vector<unsigned char> out(der, der + length);
  OPENSSL_free(der);
  return out;
}

std::optional<P256Signature> from_der(const unsigned char* der, size_t length) {
  // d2i_ECDSA_SIG advances the pointer it is given, so it gets a copy.
  const unsigned char* at = der;
  Owned<ECDSA_SIG> sig(d2i_ECDSA_SIG(nullptr, &at, static_cast<long>(length)));
  if (!sig) return std::nullopt;
  P256Signature out{};
  // DER integers drop leading zeros, so each number is padded back to 32 bytes: an r of 31
  // significant bytes gets one zero byte in front. A number too large for 32 bytes makes the call
  // return -1.
  if (BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), out.data(), 32) != 32 ||
      BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), out.data() + 32, 32) != 32)
    return std::nullopt;
  return out;
}

}  // namespace

bool p256_verify(const P256PublicKey& key, std::string_view message, const P256Signature& signature) {
  Owned<EVP_PKEY> pkey = make_key(key, nullptr);
  std::vector<unsigned char> der = to_der(signature);
  Owned<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  if (!pkey || der.empty() || !ctx) return false;
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, pkey.get()) != 1) return false;
  // The result can be 0 for a mismatch or negative for another error, so only an exact 1 counts as
  // valid.
  return EVP_DigestVerify(ctx.get(), der.data(), der.size(), reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

std::optional<P256Signature> p256_sign(const P256PrivateKey& secret, const P256PublicKey& key,
                                       std::string_view message) {
  Owned<EVP_PKEY> pkey = make_key(key, &secret);
  Owned<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, pkey.get()) != 1)
    return std::nullopt;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(message.data());
  size_t length = 0;
  // The first call, without a buffer, yields the largest possible size. The second sets length to
  // the bytes really written, often fewer, so from_der gets length and not der.size().
  if (EVP_DigestSign(ctx.get(), nullptr, &length, bytes, message.size()) != 1) return std::nullopt;
  std::vector<unsigned char> der(length);
  if (EVP_DigestSign(ctx.get(), der.data(), &length, bytes, message.size()) != 1) return std::nullopt;
  return from_der(der.data(), length);
}

}  // namespace plat
