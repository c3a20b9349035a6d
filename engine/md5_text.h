#pragma once
#include <cstdint>
#include <string>

#include "plat/http.h"

inline constexpr int MD5_TEXT_ATTEMPTS = 4;

// A checksum text (url not yet encoded) with up to four attempts, each within
// plat::text_deadline_ms(), waiting 2, 4 and 8 s between them (not after Ok,
// NotFound, Cancelled or TooLarge: the same answer would come again). The result
// is the last attempt's.
plat::NetResult fetch_md5_text(plat::Session& session, const std::string& url, std::string& out);

// ---- Test seam: the program itself never calls this. ----
// Replaces the waits between attempts (null restores plat::sleep_ms).
using Md5RetrySleep = void (*)(uint32_t ms);
void set_md5_retry_sleep_for_testing(Md5RetrySleep sleep);
