// Content-Length and Content-Range values as a server sends them.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "fuzz/fuzz_check.h"
#include "plat/http_common.h"

namespace {

// The reference reading: the leading digits, the largest number when they do not fit.
uint64_t expected_number(std::string_view text) {
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0) return 0;
  uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + digits, value);
  if (error == std::errc::result_out_of_range) return UINT64_MAX;
  require(error == std::errc() && end == text.data() + digits, "the reference reads all digits");
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  require(plat::header_number(text) == expected_number(text), "Content-Length reads its leading digits");
  size_t slash = text.find('/');
  uint64_t total = plat::content_range_total(text);
  if (slash == std::string_view::npos)
    require(total == 0, "no slash, no total");
  else
    require(total == expected_number(text.substr(slash + 1)), "the total follows the first slash");

  uint64_t first = 0, last = 0;
  if (plat::content_range_span(std::string(text), first, last)) require(first <= last, "a span never runs backwards");
  // Any span of a file that can exist, named in the usual form, reads back as itself.
  if (size >= 16) {
    uint64_t a = 0, b = 0;
    std::memcpy(&a, data, 8);
    std::memcpy(&b, data + 8, 8);
    a >>= 1;
    b >>= 1;
    if (a > b) std::swap(a, b);
    const std::string range = "bytes " + std::to_string(a) + "-" + std::to_string(b) + "/" + std::to_string(b + 1);
    bool named = plat::content_range_span(range, first, last);
    require(named && first == a && last == b, "a well-formed span reads back");
  }

  // The same value as a 206's Content-Range and as its Content-Length: whatever they
  // say, the body plan never lets more in than either announces.
  plat::BodyPlan plan = plat::plan_body(206, true, first, 0, text, text);
  if (plan.answer.net == plat::Net::Ok) {
    require(plan.limit <= plan.end, "the body never runs past its Content-Length");
    if (plat::content_range_span(text, first, last)) require(plan.limit <= last - first + 1, "nor past its span");
  }
  return 0;
}
