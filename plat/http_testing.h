#pragma once
// Test hooks of the HTTPS client: the program itself never calls these.
#include <cstdint>

#include "plat/http.h"

namespace plat {

// Shortens every network time-out of sessions opened afterwards (0 restores 30 s).
void set_net_timeout_for_testing(uint32_t ms);

// Puts a session into pinned mode from its next request on, as if the system had
// reported an unknown authority (for platforms whose TLS layer never reports it).
void force_pinned_mode_for_testing(Session& session);
bool session_pinned_mode(const Session& session);

}  // namespace plat
