#include "engine/md5_text.h"

#include <atomic>

#include "core/shared_state.h"
#include "plat/http_common.h"
#include "plat/time.h"

namespace {

std::atomic<Md5RetrySleep> retry_sleep{nullptr};

void wait_ms(uint32_t ms) {
  Md5RetrySleep sleep = retry_sleep.load();
  if (sleep)
    sleep(ms);
  else
    plat::sleep_ms(ms);
}

bool final_answer(plat::Net net) {
  return net == plat::Net::Ok || net == plat::Net::NotFound || net == plat::Net::Cancelled ||
         net == plat::Net::TooLarge;
}

}  // namespace

plat::NetResult fetch_md5_text(plat::Session& session, const std::string& url, std::string& out) {
  plat::NetResult result;
  for (int attempt = 0; attempt < MD5_TEXT_ATTEMPTS; ++attempt) {
    if (cancel_requested.load()) break;
    result = plat::fetch_once(session, url, out, plat::text_deadline_ms());
    if (final_answer(result.net)) break;
    if (attempt < MD5_TEXT_ATTEMPTS - 1) wait_ms(2000u << attempt);
  }
  return result;
}

void set_md5_retry_sleep_for_testing(Md5RetrySleep sleep) { retry_sleep.store(sleep); }
