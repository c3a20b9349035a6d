/*
 * Makes, loads and uses the P-256 key that signs a release. plan_signing collects its objections
 * in the caller's error list and settles the key, the number and the lifetime in a SigningPlan;
 * signed_release_for later turns that plan into the signed text, hashing each source again. A plan
 * can come back partly filled beside new errors, so the list has to be checked before signing.
 * OpenSSL makes the keys and handles PEM, while signing goes through plat on raw byte arrays, and
 * raw_parts converts from one form to the other.
 */
#include "tools/publish/release_signing.h"

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "engine/release_keys.h"
#include "engine/signed_release.h"
#include "plat/sha256.h"

namespace publish {

namespace fs = std::filesystem;

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Writes PEM text through a descriptor opened with O_EXCL and the given mode, so that
// an existing file is never replaced and the private key is never readable by others,
// not even for a moment.
Result<void> write_new_file(const fs::path& path, mode_t mode, const std::function<int(FILE*)>& write) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
  if (fd < 0)
    return Failure{path.string() + ": " + (errno == EEXIST ? "already exists, not overwritten" : std::strerror(errno))};
  FILE* file = ::fdopen(fd, "w");
  // Once fdopen succeeds the stream owns the descriptor and fclose closes both; only on this
  // failure does fd need its own close.
  if (!file) {
    ::close(fd);
    return Failure{path.string() + ": " + std::strerror(errno)};
  }
  bool ok = write(file) == 1;
  // fclose comes first in the expression so that the stream is closed even after a failed write.
  // It also flushes the buffer, so a full disk may show up only here.
  ok = std::fclose(file) == 0 && ok;
  if (!ok) {
    // O_EXCL proved that this call created the file, so removing it cannot destroy an older key.
    fs::remove(path);
    return Failure{path.string() + ": cannot be written"};
  }
  return {};
}

// Turns an OpenSSL key into the 32-byte scalar and the 64-byte X, Y point that plat takes. Gives
// nullopt for another curve and for a key without a private part.
std::optional<SigningKey> raw_parts(EVP_PKEY* pkey) {
  char group[32] = {};
  size_t length = 0;
  // Both names mean the same curve, and either may be reported. A key type without a group, such
  // as RSA, already fails at the query.
  if (EVP_PKEY_get_utf8_string_param(pkey, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &length) != 1 ||
      (std::strcmp(group, "prime256v1") != 0 && std::strcmp(group, "P-256") != 0))
    return std::nullopt;
  BIGNUM* scalar = nullptr;
  unsigned char point[65];
  size_t point_length = 0;
  if (EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_PRIV_KEY, &scalar) != 1) return std::nullopt;
  SigningKey key;
  // Pads with leading zeros: a scalar that needs only 31 bytes still fills 32, where a plain
  // conversion would shift it by one byte.
  bool ok = BN_bn2binpad(scalar, key.secret.data(), static_cast<int>(key.secret.size())) == 32;
  // Wiped as well as freed, since it holds the private scalar, and done before ok is tested so
  // that a failure does not leak it.
  BN_clear_free(scalar);
  // Uncompressed: 0x04, X, Y.
  ok = ok && EVP_PKEY_set_utf8_string_param(pkey, OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT, "uncompressed") == 1;
  // The format has to be set before this query: a compressed point would be 33 bytes, not 1 + 32 +
  // 32 = 65.
  ok = ok && EVP_PKEY_get_octet_string_param(pkey, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &point_length) == 1;
  if (!ok || point_length != 65 || point[0] != 0x04) return std::nullopt;
  std::copy(point + 1, point + 65, key.key.begin());
  return key;
}

// A file that cannot be opened gives an empty string, not an error.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

std::optional<std::vector<plat::P256PublicKey>> updater_release_keys(const fs::path& updater) {
  std::error_code ec;
  if (!fs::is_regular_file(updater, ec)) return std::nullopt;
  // An updater is megabytes: read in one go, not a character at a time.
  std::string bytes(fs::file_size(updater, ec), '\0');
  std::ifstream in(updater, std::ios::binary);
  // read() fails when fewer bytes arrive than file_size announced, so a partly filled buffer is
  // not searched for keys.
  if (ec || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
  std::optional<std::vector<std::string_view>> texts = engine::release_key_texts_in(bytes);
  if (!texts) return std::nullopt;
  std::vector<plat::P256PublicKey> keys;
  for (std::string_view text : *texts)
    if (std::optional<plat::P256PublicKey> key = engine::parse_public_key_pem(text)) keys.push_back(*key);
  return keys;
}

// Hashes the array as raw_parts lays it out, X then Y without the leading 0x04; a hash over the
// full 65-byte point would give another name.
std::string key_fingerprint(const plat::P256PublicKey& key) {
  plat::Sha256 sha;
  sha.update(key.data(), key.size());
  return sha.finish_hex().substr(0, 16);
}

Result<void> make_key_pair(const fs::path& file) {
  fs::path pub = file.string() + ".pub";
  std::error_code ec;
  // Looks at both names before anything is made, so a leftover .pub stops the run before a private
  // key is written. O_EXCL in write_new_file still decides if a file appears after this check.
  if (fs::exists(file, ec) || fs::exists(pub, ec))
    return Failure{(fs::exists(file, ec) ? file : pub).string() + ": already exists, not overwritten"};
  Pkey pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!pkey) return Failure{"the system would not make a P-256 key"};
  // The null cipher writes the key unencrypted, so the file mode is what keeps other users out.
  Result<void> written = write_new_file(file, 0600, [&](FILE* out) {
    return PEM_write_PrivateKey(out, pkey.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  if (!written) return written;
  written = write_new_file(pub, 0644, [&](FILE* out) { return PEM_write_PUBKEY(out, pkey.get()); });
  // Half a pair is not kept: a private key left here would also make the next attempt stop at the
  // exists check.
  if (!written) fs::remove(file, ec);
  return written;
}

Result<SigningKey> load_signing_key(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return Failure{file.string() + ": " + std::strerror(errno)};
  // 077 covers every group and other permission bit: 0600 & 077 is 0 and passes, 0640 & 077 is 040
  // and is refused. stat follows links, so the mode of the target counts.
  if ((info.st_mode & 077) != 0)
    return Failure{file.string() + ": refused: the private key is readable by others (chmod 600 " + file.string() +
                   ")"};
  FILE* in = std::fopen(file.c_str(), "r");
  if (!in) return Failure{file.string() + ": " + std::strerror(errno)};
  Pkey pkey(PEM_read_PrivateKey(in, nullptr, nullptr, nullptr));
  std::fclose(in);
  // A PEM that does not parse and a key of another kind both end as nullopt and share one message.
  std::optional<SigningKey> key = pkey ? raw_parts(pkey.get()) : std::nullopt;
  if (!key) return Failure{file.string() + ": refused: not a P-256 private key in PEM (fnh-publish --new-key makes one)"};
  return *key;
}

SigningPlan plan_signing(const SigningRequest& request, const fs::path& site, std::vector<std::string>& errors) {
  SigningPlan plan;
  fs::path published = site / "dat" / engine::SIGNED_RELEASE_NAME;
  std::error_code ec;
  bool signed_site = fs::exists(published, ec);
  if (request.key_file.empty()) {
    // An old signed release left beside new files would turn every keyed updater away.
    if (signed_site)
      errors.push_back(published.string() + ": the site is signed: publish with --sign (players' updaters with keys "
                                            "would refuse an unsigned release)");
    return plan;
  }
  // From here on problems are added to errors without returning, so one run reports them together.
  plan.sign = true;
  plan.valid_days = request.valid_days;
  if (request.valid_days < 1 || request.valid_days > MAX_VALID_DAYS)
    errors.push_back("--valid-days " + std::to_string(request.valid_days) + ": refused: from 1 to " +
                     std::to_string(MAX_VALID_DAYS) + " days");
  if (Result<SigningKey> key = load_signing_key(request.key_file))
    plan.key = *key;
  else
    errors.push_back(key.error().text);

  // Stays 0 when the site is unsigned or its release cannot be parsed; any explicit number then
  // passes the comparison below.
  uint64_t current = 0;
  if (signed_site) {
    std::string text = read_text(published);
    // The signature is not checked here: the body serves only to find the number to count on from.
    engine::ReleaseParse parsed = engine::parse_release_body(engine::unverified_body(text));
    if (parsed.release)
      current = parsed.release->number;
    else if (request.release == 0)
      errors.push_back(published.string() + ": cannot be read back: give the new release's number with --release");
  }
  // Without a release to count on from, a default of 1 would go back below whatever
  // players installed before (a fresh folder, another machine, a lost file): every one of
  // them would refuse it.
  if (!signed_site && request.release == 0)
    errors.push_back("--release N is needed: the site holds no signed release (dat/" + std::string(engine::SIGNED_RELEASE_NAME) +
                     ") to count on from, and players' updaters refuse a release below one they installed; give a "
                     "number above every release ever published to this site (1 for its first)");
  // With release 41 on the site, a request of 0 gives 42, an explicit 42 is accepted and an
  // explicit 41 is refused below.
  plan.number = request.release != 0 ? request.release : current + 1;
  if (request.release != 0 && request.release <= current)
    errors.push_back("--release " + std::to_string(request.release) + ": refused: not above the site's release " +
                     std::to_string(current) + " (players' updaters refuse an older one)");
  return plan;
}

Result<std::string> signed_release_for(const SigningPlan& plan, const std::vector<SignedEntry>& data,
                                       const SignedEntry& game, const SignedEntry& updater, uint64_t updater_version,
                                       int64_t now) {
  // The digests are taken again, with the SHA-256 beside the MD5; a source whose MD5 is
  // no longer the plan's changed while it was being published.
  std::string error;
  // Fills one entry of the release, or sets error and returns false. A source that can no longer
  // be read gets the same message as one whose MD5 differs.
  auto describe = [&error](const SignedEntry& entry, engine::ReleaseFile& file) {
    plat::Result<plat::FileDigests> digests = plat::file_digests(entry.source.string(), core::StopToken());
    if (!digests || digests->md5 != entry.md5) {
      error = entry.source.string() + " changed while it was being published; publish again";
      return false;
    }
    file = engine::ReleaseFile{entry.path, digests->size, digests->md5, digests->sha256};
    return true;
  };
  engine::SignedRelease release;
  release.number = plan.number;
  release.made = now;
  // Counted in seconds: 30 days add 2592000 to now.
  release.expires = now + int64_t{plan.valid_days} * 86400;
  release.updater_version = updater_version;
  if (!describe(game, release.game) || !describe(updater, release.updater)) return Failure{error};
  // Sized up front so that describe fills each slot in place and the files keep the order of data.
  release.files.resize(data.size());
  for (size_t i = 0; i < data.size(); ++i)
    if (!describe(data[i], release.files[i])) return Failure{error};
  std::string body = engine::release_body(release);
  if (body.empty()) return Failure{"the signed release cannot be written (a name the format does not take)"};
  std::optional<plat::P256Signature> signature = plat::p256_sign(plan.key.secret, plan.key.key, body);
  // A signature that does not verify would turn every player away: check it here.
  if (!signature || !plat::p256_verify(plan.key.key, body, *signature))
    return Failure{"the system would not sign the release"};
  // Has to be given the very body that was signed, since the signature covers its exact bytes.
  return engine::signed_release_text(body, *signature);
}

}  // namespace publish
