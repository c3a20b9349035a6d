#pragma once
// The Windows session record, shared by the HTTP and the TLS halves of the client.
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <cstdint>
#include <string>
#include "core/stop_token.h"

namespace plat {

struct Session {
  HINTERNET session = nullptr;
  HINTERNET connection = nullptr;
  std::string host_name;  // without the port: the name the certificate must carry
  std::string base_path;  // before every request path: a channel's site on the host
  bool pinned_mode = false;
  // Every request through the session ends as Cancelled once this stops.
  core::StopToken stop;
  // Written by the secure-failure callback during a send; cleared before each send.
  uint32_t secure_flags = 0;
};

// True only if the server's chain on this just-sent request leads to the pinned
// root, is valid for TLS server use and names host_name.
bool check_pinned_root(HINTERNET request, const std::string& host_name);

}  // namespace plat
