/*
 * Holds the HTTP rules that need no particular client: judging an answer, reading small texts, and
 * limiting requests by rate and time. plan_body takes its verdict from status_answer, then uses
 * the header parsers to set how many body bytes may be let in. The download cap is shared by the
 * whole process, so its flag is atomic, while a Pace keeps its own clock and byte count.
 */
#include "plat/http_common.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "core/rate_limit.h"
#include "core/strings.h"
#include "plat/http_testing.h"
#include "plat/time.h"
#include "plat/tls.h"

namespace plat {

namespace {

// The one cap over all transfers of the process; the flag spares the uncapped reads a lock.
core::RateLimit download_rate;
std::atomic<bool> rate_capped{false};
// Longest single sleep, so that a stop request is noticed after about 50 ms even during a long
// wait.
constexpr uint64_t RATE_WAIT_SLICE_US = 50000;

uint64_t steady_us() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

std::atomic<uint32_t> test_timeout_ms{0};

// Tells a real "0" from a missing or unreadable value, which header_number also reads as 0.
bool starts_with_digit(std::string_view value) { return !value.empty() && value[0] >= '0' && value[0] <= '9'; }

bool unreserved(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
         byte == '-' || byte == '.' || byte == '/' || byte == '_' || byte == '~';
}

}  // namespace

void SessionDeleter::operator()(Session* session) const { close_session(session); }

SessionPtr connect_session(const std::string& host, core::StopToken stop) {
  SessionPtr session = create_session(stop);
  if (!session || !open_session(*session, host)) return nullptr;
  return session;
}

// A ranged request from offset 0 may be answered with 200, since the whole file starts at the byte
// asked for. A 206 nobody asked for is an HttpStatus failure.
Net status_answer(long status, bool ranged, uint64_t offset) {
  if (status == 404) return Net::NotFound;
  if (ranged && status == 416) return Net::NoResume;
  if (ranged && offset > 0) {
    // The server ignored the range and is sending the whole file from its start.
    if (status == 200) return Net::NoResume;
    if (status != 206) return Net::HttpStatus;
  }
  if (status == 200 || (status == 206 && ranged)) return Net::Ok;
  return Net::HttpStatus;
}

BodyPlan plan_body(long status, bool ranged, uint64_t offset, uint64_t length, std::string_view content_range,
                   std::string_view content_length) {
  BodyPlan plan;
  Net answer = status_answer(status, ranged, offset);
  if (answer != Net::Ok) {
    plan.answer = {answer, answer == Net::HttpStatus ? static_cast<int32_t>(status) : 0, 0};
    // A 200 that was not asked for carries the whole file: not worth reading to the end.
    plan.drain = status != 200 && header_number(content_length) <= DRAIN_LIMIT;
    return plan;
  }
  plan.answer = {Net::Ok, 0, 0};
  if (status == 206) {
    plan.total = content_range_total(content_range);
    uint64_t first = 0, last = 0;
    if (content_range_span(content_range, first, last)) {
      // A span that starts elsewhere would deliver bytes belonging to another place in the file.
      if (first != offset) {
        plan.answer = {Net::Error, NET_INVALID_RESPONSE, 0};
        return plan;
      }
      // Both ends are inclusive: "bytes 100-199/1000" gives limit 100 and total 1000. A
      // Content-Length of 60 then lowers the limit to 60.
      plan.limit = last - first + 1;
    } else if (length > 0) {
      plan.limit = length;
    }
  } else {
    plan.total = header_number(content_length);
  }
  if (starts_with_digit(content_length)) {
    plan.end = header_number(content_length);
    plan.limit = std::min(plan.limit, plan.end);
  }
  return plan;
}

std::string url_encode(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    // Unsigned, so that a byte such as 0xC3 prints as %C3 and is not sign-extended to more digits.
    unsigned char byte = static_cast<unsigned char>(c);
    if (unreserved(byte))
      out += c;
    else
      out += core::string_printf("%%%02X", byte);
  }
  return out;
}

uint64_t header_number(std::string_view value) {
  uint64_t number = 0;
  for (char c : value) {
    if (c < '0' || c > '9') break;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, so the number saturates instead of wrapping: 18446744073709551615
    // is still read exactly, while a last digit of 6 gives UINT64_MAX through this return.
    if (number > (UINT64_MAX - digit) / 10) return UINT64_MAX;
    number = number * 10 + digit;
  }
  return number;
}

uint64_t content_range_total(std::string_view value) {
  size_t slash = value.find('/');
  if (slash == std::string_view::npos) return 0;
  return header_number(value.substr(slash + 1));
}

// The file list may be megabytes on a slow line: without a deadline only the minimum
// rate bounds it.
NetResult fetch_once(Session& session, const std::string& url, std::string& out, uint32_t deadline_ms) {
  out.clear();
  bool too_large = false;
  ChunkSink append = [&out, &too_large](const uint8_t* data, size_t count, size_t) {
    out.append(reinterpret_cast<const char*>(data), count);
    too_large = out.size() >= TEXT_LIMIT;
    return !too_large;
  };
  NetResult result = http_get(session, url_encode(url), 0, 0, append, deadline_ms);
  // A sink that refuses data ends as Error with code 0; the flag shows that the size was the
  // cause. A network error keeps its own code.
  if (result.net == Net::Error && too_large && result.code == 0) return {Net::TooLarge, 0, 0};
  return result;
}

void cap_download_rate(uint64_t bytes_per_second) {
  // The rate is set before the flag goes up, so a transfer that sees a new cap finds its rate in
  // place.
  core::set_rate(download_rate, bytes_per_second);
  rate_capped.store(bytes_per_second != 0);
}

size_t capped_read_size(size_t want) { return rate_capped.load() ? std::min(want, RATE_PIECE) : want; }

uint64_t keep_to_rate(uint64_t bytes, core::StopToken stop) {
  if (!rate_capped.load() || bytes == 0) return 0;
  uint64_t start = steady_us();
  uint64_t wait = core::book_bytes(download_rate, bytes, start);
  // Waits too short to sleep stay booked and are served with the next piece.
  if (wait < 1000) return 0;
  uint64_t end = start + wait;
  for (uint64_t now = start; now < end && !stop.stop_requested(); now = steady_us())
    std::this_thread::sleep_for(std::chrono::microseconds(std::min(end - now, RATE_WAIT_SLICE_US)));
  // Milliseconds really spent here, which a stop request can make shorter than the booked wait.
  return (steady_us() - start) / 1000;
}

void set_net_timeout_for_testing(uint32_t ms) { test_timeout_ms.store(ms); }

uint32_t net_timeout_ms() {
  uint32_t ms = test_timeout_ms.load();
  return ms ? ms : NET_TIMEOUT_MS;
}

// Derived from the time-out, so a test's shorter one shrinks it too; by default 60 s, and 120 s
// for the text deadline.
uint32_t rate_window_ms() { return 2 * net_timeout_ms(); }
uint32_t text_deadline_ms() { return 4 * net_timeout_ms(); }

Pace::Pace(uint32_t deadline_ms) : start(tick_ms()), window_start(start), deadline(deadline_ms), window(rate_window_ms()) {}

bool Pace::too_slow() {
  uint64_t now = tick_ms();
  if (deadline && now - start >= deadline) return true;
  uint64_t spent = now - window_start;
  if (spent < window) return false;
  // Scaled by 1000 because spent is in milliseconds: after 60000 ms at least 61440 bytes are
  // needed. Each passed window then starts from zero, so an early burst cannot make up for a later
  // stall.
  if (window_bytes * 1000 < static_cast<uint64_t>(MIN_RATE) * spent) return true;
  window_start = now;
  window_bytes = 0;
  return false;
}

bool content_range_span(std::string_view value, uint64_t& first, uint64_t& last) {
  size_t at = 0;
  while (at < value.size() && (value[at] < '0' || value[at] > '9') && value[at] != '*' && value[at] != '/') ++at;
  auto number = [&value, &at](uint64_t& out) {
    size_t begin = at;
    out = 0;
    for (; at < value.size() && value[at] >= '0' && value[at] <= '9'; ++at) {
      // Leaves room for any next digit and keeps last below UINT64_MAX, so the span's length, last
      // - first + 1, cannot wrap to 0.
      if (out > (UINT64_MAX - 9) / 10) return false;
      out = out * 10 + static_cast<uint64_t>(value[at] - '0');
    }
    return at > begin;
  };
  if (!number(first) || at >= value.size() || value[at] != '-') return false;
  ++at;
  return number(last) && first <= last;
}

}  // namespace plat
