#include "engine/md5_text.h"

#include "core/shared_state.h"
#include "engine/pause.h"
#include "plat/http_common.h"

namespace engine {

namespace {

bool final_answer(plat::Net net) {
  return net == plat::Net::Ok || net == plat::Net::NotFound || net == plat::Net::Cancelled ||
         net == plat::Net::TooLarge;
}

}  // namespace

plat::NetResult fetch_md5_text(plat::Session& session, const std::string& url, std::string& out, PauseFunction pause) {
  plat::NetResult result;
  for (int attempt = 0; attempt < MD5_TEXT_ATTEMPTS; ++attempt) {
    if (plat::session_stop(session).stop_requested()) break;
    result = plat::fetch_once(session, url, out, plat::text_deadline_ms());
    if (final_answer(result.net)) break;
    if (attempt < MD5_TEXT_ATTEMPTS - 1) engine_pause(pause, 2000u << attempt);
  }
  return result;
}

}  // namespace engine
