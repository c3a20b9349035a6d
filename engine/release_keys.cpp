#include "engine/release_keys.h"

#include <string>

namespace engine {

namespace {

constexpr std::string_view BEGIN = "-----BEGIN PUBLIC KEY-----";
constexpr std::string_view END = "-----END PUBLIC KEY-----";
// SubjectPublicKeyInfo of id-ecPublicKey on prime256v1 with an uncompressed point: these
// 27 bytes, then X and Y. Every P-256 public key in this form starts with exactly them.
constexpr unsigned char SPKI_PREFIX[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01,
                                         0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00,
                                         0x04};

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Line breaks are skipped; anything else that is not base64 makes the text unreadable.
std::optional<std::string> base64_decode(std::string_view text) {
  std::string out;
  // Six bits come in per character and a byte goes out once eight are held: after "TW" (19, 22)
  // twelve are held, the top eight give 77, 'M', and four wait for the next character.
  uint32_t bits = 0;
  int held = 0;
  size_t padding = 0;
  for (char c : text) {
    if (c == '\n' || c == '\r') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    int value = base64_value(c);
    // A digit after '=' is refused, so padding can stand only at the end.
    if (value < 0 || padding > 0) return std::nullopt;
    bits = (bits << 6) | static_cast<uint32_t>(value);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out += static_cast<char>((bits >> held) & 0xFF);
    }
  }
  if (padding > 2) return std::nullopt;
  return out;
}

}  // namespace

std::optional<plat::P256PublicKey> parse_public_key_pem(std::string_view pem) {
  size_t begin = pem.find(BEGIN);
  size_t end = pem.find(END);
  if (begin == std::string_view::npos || end == std::string_view::npos || end < begin) return std::nullopt;
  std::optional<std::string> der = base64_decode(pem.substr(begin + BEGIN.size(), end - begin - BEGIN.size()));
  // Exactly 27 + 64 = 91 bytes, which keeps the prefix comparison and the copy below within the
  // text.
  if (!der || der->size() != sizeof SPKI_PREFIX + 64) return std::nullopt;
  if (der->compare(0, sizeof SPKI_PREFIX, reinterpret_cast<const char*>(SPKI_PREFIX), sizeof SPKI_PREFIX) != 0)
    return std::nullopt;
  plat::P256PublicKey key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>((*der)[sizeof SPKI_PREFIX + i]);
  return key;
}

std::optional<std::vector<std::string_view>> release_key_texts_in(std::string_view executable) {
  std::string_view key(fnh_release_key_set + std::char_traits<char>::length(fnh_release_key_set) + 1);
  size_t at = executable.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view set = executable.substr(at + key.size());
  set = set.substr(0, set.find('\0'));
  size_t semicolon = set.find(';');
  unsigned count = 0;
  for (size_t i = 0; i < semicolon && i < set.size(); ++i) {
    if (set[i] < '0' || set[i] > '9' || count > 9) return std::nullopt;
    count = count * 10 + static_cast<unsigned>(set[i] - '0');
  }
  if (semicolon == std::string_view::npos || semicolon == 0) return std::nullopt;
  // Each key is its file's whole text up to and with its END line.
  std::vector<std::string_view> texts;
  size_t from = semicolon + 1;
  for (unsigned i = 0; i < count; ++i) {
    size_t end = set.find(END, from);
    if (end == std::string_view::npos) return std::nullopt;
    end += END.size();
    if (end < set.size() && set[end] == '\r') ++end;
    if (end < set.size() && set[end] == '\n') ++end;
    texts.push_back(set.substr(from, end - from));
    from = end;
  }
  return texts;
}

std::vector<std::string_view> built_in_release_key_texts() {
  return release_key_texts_in(fnh_release_key_set).value_or(std::vector<std::string_view>{});
}

// Judged by the set's count alone: a set that does not read back still checks releases
// (and trusts no key) rather than checking nothing.
bool releases_checked() {
  std::string_view set(fnh_release_key_set);
  size_t key = std::char_traits<char>::length(set.data() + set.size() + 1);
  return set.substr(key) != "0;";
}

const std::vector<plat::P256PublicKey>& release_keys() {
  // A local static is initialised once, even when several threads make the first call together.
  static const std::vector<plat::P256PublicKey> keys = [] {
    std::vector<plat::P256PublicKey> parsed;
    for (std::string_view text : built_in_release_key_texts())
      if (std::optional<plat::P256PublicKey> key = parse_public_key_pem(text)) parsed.push_back(*key);
    return parsed;
  }();
  return keys;
}

}  // namespace engine
