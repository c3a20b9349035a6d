#include "core/rate_limit.h"

#include <limits>

namespace core {

namespace {

constexpr uint64_t MAX_U64 = std::numeric_limits<uint64_t>::max();

uint64_t suffix_factor(char c) {
  switch (c) {
    case 'k':
    case 'K':
      return uint64_t{1} << 10;
    case 'm':
    case 'M':
      return uint64_t{1} << 20;
    case 'g':
    case 'G':
      return uint64_t{1} << 30;
    default:
      return 0;
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<uint64_t> parse_rate(const std::string& text) {
  size_t at = 0;
  uint64_t whole = 0;
  size_t digits = 0;
  for (; at < text.size() && is_digit(text[at]); ++at, ++digits) {
    uint64_t digit = static_cast<uint64_t>(text[at] - '0');
    if (whole > (MAX_U64 - digit) / 10) return std::nullopt;
    whole = whole * 10 + digit;
  }
  // A fraction of at most nine digits: "1.5M" is meant, "1.000000000001M" is not.
  uint64_t fraction = 0, scale = 1;
  if (at < text.size() && text[at] == '.') {
    ++at;
    for (; at < text.size() && is_digit(text[at]); ++at, ++digits) {
      if (scale == 1000000000) return std::nullopt;
      fraction = fraction * 10 + static_cast<uint64_t>(text[at] - '0');
      scale *= 10;
    }
  }
  if (digits == 0) return std::nullopt;
  uint64_t factor = 1;
  if (at < text.size()) {
    factor = suffix_factor(text[at]);
    if (factor == 0 || at + 1 != text.size()) return std::nullopt;
  }
  if (whole > MAX_U64 / factor) return std::nullopt;
  // factor is at most 2^30 and fraction / scale below 1: the product stays in range.
  uint64_t bytes = whole * factor;
  uint64_t part = fraction * factor / scale;
  if (bytes > MAX_U64 - part) return std::nullopt;
  return bytes + part;
}

void set_rate(RateLimit& limit, uint64_t bytes_per_second) {
  std::lock_guard<std::mutex> lock(limit.mutex);
  limit.bytes_per_second = bytes_per_second;
  limit.earned_at_us = 0;
}

uint64_t book_bytes(RateLimit& limit, uint64_t bytes, uint64_t now_us) {
  std::lock_guard<std::mutex> lock(limit.mutex);
  if (limit.bytes_per_second == 0) return 0;
  // Time the transfers did not use is not saved up: a pause must not become a burst.
  uint64_t from = limit.earned_at_us > now_us ? limit.earned_at_us : now_us;
  uint64_t cost = bytes > MAX_U64 / 1000000 ? MAX_U64 / 2 : bytes * 1000000 / limit.bytes_per_second;
  limit.earned_at_us = from + cost;
  uint64_t ahead = limit.earned_at_us - now_us;
  return ahead > RATE_SLACK_US ? ahead - RATE_SLACK_US : 0;
}

}  // namespace core
