#pragma once
// The Linux session record, shared by the HTTP and the TLS halves of the client.
#include <curl/curl.h>
#include <openssl/ssl.h>

#include <cstdint>
#include <string>
#include "core/stop_token.h"

namespace plat {

struct Session {
  CURL* easy = nullptr;  // kept for the session's life so its connection stays alive
  std::string host_name;
  int port = 443;
  std::string base_path;  // before every request path: a channel's site on the host
  bool pinned_mode = false;
  // Every request through the session ends as Cancelled once this stops.
  core::StopToken stop;
  // Reasons the TLS layer found during the latest send; cleared before each send.
  uint32_t secure_flags = 0;
  // The latest handshake was refused by the pinned check itself.
  bool pinned_check_failed = false;
};

// CURLOPT_SSL_CTX_FUNCTION: installs this program's certificate verification.
CURLcode install_verification(CURL* easy, void* ssl_ctx, void* session);

// The Windows HTTP client's error number for a failed transfer.
int32_t net_error_for_curl(CURLcode code);
// The number of a libcurl failure that the Windows client has no number for (its
// "internal error").
inline constexpr int32_t NET_UNNAMED_CURL_ERROR = 12004;
// NetResult::system_error of a failed transfer: os_errno (CURLINFO_OS_ERRNO, read right
// after the transfer) for a failed connection, minus the libcurl code for a failure
// without a Windows number, else 0.
int32_t system_error_for_curl(CURLcode code, int os_errno);

}  // namespace plat
