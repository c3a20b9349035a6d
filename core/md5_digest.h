#pragma once
// An MD5 digest held as its 16 bytes: tables of a hundred thousand digests are kept in
// memory, where the 32-character text costs a heap block of its own per digest.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core {

using Md5Digest = std::array<uint8_t, 16>;

// The bytes that 2 x count hex digits of either case spell; false for any other text.
inline bool hex_bytes(std::string_view hex, uint8_t* bytes, size_t count) {
  if (hex.size() != 2 * count) return false;
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < count; ++i) {
    int high = value(hex[2 * i]), low = value(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

// 32 hex digits of either case; nothing for any other text.
inline std::optional<Md5Digest> md5_digest(std::string_view hex) {
  Md5Digest digest{};
  if (!hex_bytes(hex, digest.data(), digest.size())) return std::nullopt;
  return digest;
}

// 32 lower-case hex digits.
inline std::string md5_text(const Md5Digest& digest) {
  static const char DIGITS[] = "0123456789abcdef";
  std::string text(32, '0');
  for (size_t i = 0; i < digest.size(); ++i) {
    text[2 * i] = DIGITS[digest[i] >> 4];
    text[2 * i + 1] = DIGITS[digest[i] & 15];
  }
  return text;
}

}  // namespace core
