#pragma once
// The pinned root certificate the HTTPS clients trust besides the system's.
#include <cstddef>
#include <cstdint>
#include <string>

#include "plat/http.h"

namespace plat {

enum SecureFlags : uint32_t {
  RevocationFailed = 0x00000001,
  InvalidCert = 0x00000002,
  Revoked = 0x00000004,
  InvalidCa = 0x00000008,
  NameMismatch = 0x00000010,
  DateInvalid = 0x00000020,
  NotPinnedRoot = 0x40000000,
  ChannelError = 0x80000000,
};

// ISRG Root X1, DER.
extern const unsigned char PINNED_ROOT[];
extern const size_t PINNED_ROOT_SIZE;

// Error numbers of the Windows HTTP client, used on every platform.
inline constexpr int32_t NET_TIMEOUT = 12002;
inline constexpr int32_t NET_NAME_NOT_RESOLVED = 12007;
inline constexpr int32_t NET_CANNOT_CONNECT = 12029;
inline constexpr int32_t NET_CONNECTION_ABORTED = 12030;
inline constexpr int32_t NET_CONNECTION_RESET = 12031;
inline constexpr int32_t NET_INVALID_RESPONSE = 12152;
inline constexpr int32_t NET_SECURE_FAILURE = 12175;
// The secure channel could not be set up (Wine answers every certificate failure so).
inline constexpr int32_t NET_SECURE_CHANNEL_ERROR = 12157;

// A failed send whose only complaint is an unknown authority (perhaps with a failed
// revocation check) is tried again in pinned mode, once per session.
bool pinned_fallback_applies(int32_t code, bool pinned_mode, uint32_t secure_flags);

// secure_flags are the reasons of the failed send (NetResult::secure_flags); they are
// listed behind a 12175 only.
std::string net_error_text(int32_t code, uint32_t secure_flags = 0, int32_t system_error = 0);
std::string fetch_error_text(const NetResult& result);
// Appends reason to a ", "-separated list.
void append_reason(std::string& list, const char* reason);

// For the platform implementations: what follows the text of a network error number.
// Windows shows the number itself (" [12029]"), which is what its support pages know;
// Linux shows the system's own reason, if it gave one (": Connection refused"), as a
// Windows number would mean nothing there.
std::string net_code_note(int32_t code, int32_t system_error);
// The text of a failure that has no text of its own; "error 12345" on Windows.
std::string unnamed_net_error(int32_t code, int32_t system_error);

// For the platform implementations: the root of the pinned check (PINNED_ROOT
// unless a test substituted another).
const unsigned char* pinned_root_der(size_t& size);

}  // namespace plat
