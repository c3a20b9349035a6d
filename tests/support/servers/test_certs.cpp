/*
 * Creates a small set of test certificate authorities and server certificates with OpenSSL and
 * keeps them on disk for reuse. ensure_certificates() takes a file lock and calls generate() only
 * if a marker file is absent. generate() builds three self-signed roots, two intermediates and
 * nine leaves through make_cert(), then writes them with the write_ helpers. The leaves share one
 * key, the only private key that is saved, so no further leaf can be issued later under the same
 * roots. A change to generate() has no effect on a folder that already has its marker.
 */
#include "test_certs.h"

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace certs {

namespace {

constexpr long DAY = 24 * 60 * 60;

// These deleters let unique_ptr release the OpenSSL objects on every return path, including the
// early failures in generate().
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// What make_cert() puts into a certificate. By default it is valid from one day ago, which
// tolerates a clock that is slightly behind, until 3650 days from now. san and eku are ignored
// when ca is set.
struct CertRequest {
  std::string common_name;
  bool ca = false;
  long not_before = -DAY;  // seconds from now
  long not_after = 3650 * DAY;
  std::string san;         // subjectAltName, for leaves
  std::string eku;         // extendedKeyUsage, for leaves
};

// value uses OpenSSL's configuration syntax, such as "critical,CA:TRUE". Key identifiers are
// computed from the certificates in the context, so the subject's public key must be set before
// this is called. X509_add_ext stores a copy, so ext is freed here whether or not that worked.
bool add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// issuer null: self-signed with key.
Cert make_cert(const CertRequest& request, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key) {
  Cert cert(X509_new());
  // The field counts from zero: 2 means X.509 version 3, the one that allows extensions.
  X509_set_version(cert.get(), 2);
  unsigned char serial_bytes[16];
  RAND_bytes(serial_bytes, sizeof serial_bytes);
  // With the top bit clear, the serial fits in 16 bytes of DER; a first byte of 0x80 or more would
  // need a zero byte in front to stay positive.
  serial_bytes[0] &= 0x7f;
  BIGNUM* serial = BN_bin2bn(serial_bytes, sizeof serial_bytes, nullptr);
  BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert.get()));
  BN_free(serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), request.not_before);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), request.not_after);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("FNH Tests"), -1,
                             -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(request.common_name.c_str()), -1, -1, 0);
  // A root is its own signer. Its subject name must be complete by now, because the next line
  // copies it as the issuer name.
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  X509_set_pubkey(cert.get(), key);
  // The order matters for a root: its authority key identifier is taken from the subject key
  // identifier just added to the same certificate, and "always" makes a missing one an error.
  bool ok = add_extension(cert.get(), signer, NID_subject_key_identifier, "hash") &&
            add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  if (request.ca) {
    ok = ok && add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
         add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    ok = ok && add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
         add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    if (!request.san.empty()) ok = ok && add_extension(cert.get(), signer, NID_subject_alt_name, request.san);
    if (!request.eku.empty()) ok = ok && add_extension(cert.get(), signer, NID_ext_key_usage, request.eku);
  }
  // Signing comes last because the signature covers everything set above. A failed extension or
  // signature gives a null Cert, which callers must check.
  if (!ok || X509_sign(cert.get(), issuer ? issuer_key : key, EVP_sha256()) == 0) return nullptr;
  return cert;
}

// Writes the certificates in the order given, which for a chain means leaf first. fclose flushes
// buffered data, so its result counts too, and it runs even after a failed write.
bool write_pem(const std::string& path, const std::vector<X509*>& certs) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = true;
  for (X509* cert : certs) ok = ok && PEM_write_X509(f, cert) == 1;
  return std::fclose(f) == 0 && ok;
}

bool write_der(const std::string& path, X509* cert) {
  unsigned char* der = nullptr;
  // Given a null pointer, i2d_X509 allocates the buffer itself, which is why it is released with
  // OPENSSL_free.
  int size = i2d_X509(cert, &der);
  if (size <= 0) return false;
  FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f && std::fwrite(der, 1, static_cast<size_t>(size), f) == static_cast<size_t>(size);
  if (f) ok = std::fclose(f) == 0 && ok;
  OPENSSL_free(der);
  return ok;
}

// No cipher is passed, so the key is stored unencrypted and a server can load it without a
// passphrase.
bool write_key(const std::string& path, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  return std::fclose(f) == 0 && ok;
}

bool generate(const Paths& paths) {
  Key trusted_key(EVP_RSA_gen(2048)), intermediate_key(EVP_RSA_gen(2048)), pinned_key(EVP_RSA_gen(2048)),
      pinned_intermediate_key(EVP_RSA_gen(2048)), other_key(EVP_RSA_gen(2048)), leaf_key(EVP_RSA_gen(2048));
  if (!trusted_key || !intermediate_key || !pinned_key || !pinned_intermediate_key || !other_key || !leaf_key)
    return false;
  // One request is reused for all the authorities with only the name changing. Each root is made
  // before its intermediate, which needs the root's certificate and key to be signed.
  CertRequest ca_spec;
  ca_spec.ca = true;
  ca_spec.common_name = "FNH Test Root CA";
  Cert trusted = make_cert(ca_spec, trusted_key.get(), nullptr, nullptr);
  ca_spec.common_name = "FNH Test Intermediate";
  Cert intermediate = make_cert(ca_spec, intermediate_key.get(), trusted.get(), trusted_key.get());
  ca_spec.common_name = "FNH Test Pinned Root";
  Cert pinned = make_cert(ca_spec, pinned_key.get(), nullptr, nullptr);
  ca_spec.common_name = "FNH Test Pinned Intermediate";
  Cert pinned_intermediate = make_cert(ca_spec, pinned_intermediate_key.get(), pinned.get(), pinned_key.get());
  ca_spec.common_name = "FNH Test Other CA";
  Cert other = make_cert(ca_spec, other_key.get(), nullptr, nullptr);
  if (!trusted || !intermediate || !pinned || !pinned_intermediate || !other) return false;

  // The pointers are borrowed from the Cert and Key objects above, which outlive the table.
  struct Leaf {
    const char* kind;
    X509* issuer;
    EVP_PKEY* issuer_key;
    const char* san;
    const char* eku;
    bool expired;
  };
  const char* local = "DNS:localhost,IP:127.0.0.1,IP:::1";
  // The kind becomes the file name through chain_pem(), so these names have to match certs::KINDS,
  // from which the server process picks.
  const Leaf leaves[] = {
      {"good", intermediate.get(), intermediate_key.get(), local, "serverAuth", false},
      {"expired", intermediate.get(), intermediate_key.get(), local, "serverAuth", true},
      {"wrongname", intermediate.get(), intermediate_key.get(), "DNS:wrong.example", "serverAuth", false},
      {"noserverusage", intermediate.get(), intermediate_key.get(), local, "clientAuth", false},
      {"pinned", pinned_intermediate.get(), pinned_intermediate_key.get(), local, "serverAuth", false},
      {"pinned_wrongname", pinned_intermediate.get(), pinned_intermediate_key.get(), "DNS:wrong.example",
       "serverAuth", false},
      {"pinned_noserverusage", pinned_intermediate.get(), pinned_intermediate_key.get(), local, "clientAuth",
       false},
      {"pinned_expired", pinned_intermediate.get(), pinned_intermediate_key.get(), local, "serverAuth", true},
      {"otherca", other.get(), other_key.get(), local, "serverAuth", false},
  };
  for (const Leaf& leaf : leaves) {
    CertRequest request;
    request.common_name = std::string("FNH Test ") + leaf.kind;
    request.san = leaf.san;
    request.eku = leaf.eku;
    // Both ends move: with the default start of one day ago, an end two days ago would come before
    // the start. The result was valid from 60 to 2 days ago.
    if (leaf.expired) {
      request.not_before = -60 * DAY;
      request.not_after = -2 * DAY;
    }
    Cert cert = make_cert(request, leaf_key.get(), leaf.issuer, leaf.issuer_key);
    if (!cert) return false;
    std::vector<X509*> chain{cert.get()};
    // Servers send the leaf and its intermediate but not the root. "otherca" is issued directly by
    // a root, so its chain is the leaf alone.
    if (leaf.issuer != other.get()) chain.push_back(leaf.issuer);
    if (!write_pem(paths.chain_pem(leaf.kind), chain)) return false;
  }
  return write_key(paths.key_pem, leaf_key.get()) && write_pem(paths.trusted_ca_pem, {trusted.get()}) &&
         write_der(paths.trusted_ca_der, trusted.get()) && write_der(paths.pinned_root_der, pinned.get());
}

}  // namespace

Paths ensure_certificates(const std::string& base) {
  Paths paths;
  std::string dir = base + "/certs-v1";
  paths.dir = dir;
  paths.trusted_ca_pem = dir + "/trusted_ca.pem";
  paths.trusted_ca_der = dir + "/trusted_ca.der";
  paths.pinned_root_der = dir + "/pinned_root.der";
  paths.key_pem = dir + "/key.pem";
  // Results are not checked because the folders usually exist already; if one could not be made,
  // opening the lock file below fails.
  mkdir(base.c_str(), 0755);
  mkdir(dir.c_str(), 0755);
  std::string lock_path = dir + "/.lock";
  int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // Blocks while another process holds the lock, so a second one finds the marker instead of
  // writing the same files. The system drops the lock if its holder dies.
  if (lock < 0 || flock(lock, LOCK_EX) != 0) {
    std::perror("test certificates: lock");
    if (lock >= 0) close(lock);
    return Paths{};
  }
  // Created only after generate() has succeeded. A run that was cut short leaves no marker, and
  // the next one writes all the files again.
  std::string done = dir + "/.complete";
  bool ok = access(done.c_str(), F_OK) == 0;
  if (!ok) {
    ok = generate(paths);
    if (ok) {
      int marker = open(done.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      ok = marker >= 0;
      if (marker >= 0) close(marker);
    }
    if (!ok) std::fprintf(stderr, "test certificates: could not create them in %s\n", dir.c_str());
  }
  flock(lock, LOCK_UN);
  close(lock);
  return ok ? paths : Paths{};
}

}  // namespace certs
