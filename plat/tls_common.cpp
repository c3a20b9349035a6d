/*
 * Turns the numeric outcome of a failed request into one line of text, decides whether a failed
 * send qualifies for pinned mode, and hands out the root for the pinned check. fetch_error_text
 * passes failures without a fixed text of their own to net_error_text, which looks the code up in
 * a table and, for 12175 alone, adds reasons decoded from the flag bits. A substituted root lives
 * in two separate atomics, so it must not be swapped while a request runs.
 */
#include <atomic>

#include "core/strings.h"
#include "plat/tls.h"
#include "plat/tls_testing.h"

namespace plat {

namespace {

struct ErrorText {
  int32_t code;
  const char* text;
};

constexpr ErrorText ERROR_TEXTS[] = {
    {12002, "timed out"},
    {12007, "server name not found (DNS)"},
    {12029, "could not connect"},
    {12030, "connection aborted"},
    {12031, "connection reset"},
    {12152, "bad response from server"},
    {12166, "proxy setup failed"},
    {12167, "proxy setup failed"},
    {12178, "proxy setup failed"},
    {12180, "proxy setup failed"},
    {12175, "secure connection failed"},
    // What Windows (and Wine, for every certificate failure) answers when the secure
    // channel cannot be set up.
    {12157, "secure connection failed"},
};

// Order in which the reasons of a TLS failure are listed.
struct Reason {
  uint32_t flag;
  const char* text;
};
constexpr Reason LATER_REASONS[] = {
    {NameMismatch, "certificate name mismatch (antivirus HTTPS scanning or a proxy?)"},
    {DateInvalid, "certificate date invalid (check the PC's clock)"},
    {Revoked, "certificate revoked"},
    {RevocationFailed, "revocation check failed"},
    {InvalidCert, "invalid certificate"},
    {ChannelError, "TLS handshake failed"},
};

std::atomic<const unsigned char*> test_root{nullptr};
std::atomic<size_t> test_root_size{0};

// NotPinnedRoot hides InvalidCa, so at most one authority complaint is listed, and it comes first.
// Flags 0x28 (InvalidCa and DateInvalid) give the authority text, then the date text; bits without
// a text add nothing.
std::string secure_reasons(uint32_t flags) {
  std::string list;
  if (flags & NotPinnedRoot)
    append_reason(list, "certificate not from the expected authority (antivirus HTTPS scanning or a proxy?)");
  else if (flags & InvalidCa)
    append_reason(list, "certificate authority not trusted");
  for (const Reason& reason : LATER_REASONS)
    if (flags & reason.flag) append_reason(list, reason.text);
  return list;
}

}  // namespace

void append_reason(std::string& list, const char* reason) {
  if (!list.empty()) list += ", ";
  list += reason;
}

std::string net_error_text(int32_t code, uint32_t secure_flags, int32_t system_error) {
  std::string text;
  for (const ErrorText& entry : ERROR_TEXTS)
    if (entry.code == code) text = entry.text + net_code_note(code, system_error);
  if (text.empty()) text = unnamed_net_error(code, system_error);
  if (code == NET_SECURE_FAILURE && secure_flags != 0) {
    // Empty when no set bit has a text; the check below then avoids a dangling colon.
    std::string reasons = secure_reasons(secure_flags);
    if (!reasons.empty()) text += ": " + reasons;
  }
  return text;
}

std::string fetch_error_text(const NetResult& result) {
  if (result.net == Net::HttpStatus) return core::string_printf("server answered HTTP %ld", static_cast<long>(result.code));
  if (result.net == Net::NotFound) return "not found on server";
  if (result.net == Net::TooLarge) return "answer too large";
  return "could not reach server (" + net_error_text(result.code, result.secure_flags, result.system_error) + ")";
}

void set_pinned_root_for_testing(const unsigned char* der, size_t size) {
  // The size is stored before the pointer because pinned_root_der reads it only after seeing a
  // non-null pointer.
  test_root_size.store(der ? size : 0);
  test_root.store(der);
}

const unsigned char* pinned_root_der(size_t& size) {
  const unsigned char* der = test_root.load();
  if (der) {
    size = test_root_size.load();
    return der;
  }
  size = PINNED_ROOT_SIZE;
  return PINNED_ROOT;
}

bool pinned_fallback_applies(int32_t code, bool pinned_mode, uint32_t secure_flags) {
  // The revocation bit is masked out before an exact comparison: 0x09 becomes 0x08 and qualifies,
  // while 0x28 keeps its date bit and does not.
  return code == NET_SECURE_FAILURE && !pinned_mode &&
         (secure_flags & ~static_cast<uint32_t>(RevocationFailed)) == InvalidCa;
}

}  // namespace plat
