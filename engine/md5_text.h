#pragma once
// Fetching a file's checksum text, with its retries.
#include <cstdint>
#include <string>

#include "core/options.h"
#include "engine/pause.h"
#include "plat/http.h"

namespace engine {

inline constexpr int MD5_TEXT_ATTEMPTS = 4;

// A checksum text (url not yet encoded) with up to four attempts, each within
// plat::text_deadline_ms(), waiting 2, 4 and 8 s between them (not after Ok,
// NotFound, Cancelled or TooLarge: the same answer would come again). The result
// is the last attempt's. pause takes the waits (the run's RunPauses::md5_retry; null: a
// real sleep).
plat::NetResult fetch_md5_text(plat::Session& session, const std::string& url, std::string& out, PauseFunction pause);

}  // namespace engine
