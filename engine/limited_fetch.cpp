#include "engine/limited_fetch.h"

namespace engine {

LimitedBody fetch_limited(plat::Session& session, const char* path, size_t limit) {
  LimitedBody body;
  plat::ChunkSink sink = [&body, limit](const uint8_t* data, size_t count, size_t total) {
    // The text never exceeds limit, so this subtraction cannot wrap; adding count to the size
    // could.
    if (total > limit || count > limit - body.text.size()) {
      body.oversized = true;
      return false;
    }
    body.announced = total;
    if (body.text.empty() && total > 0) body.text.reserve(total);
    body.text.append(reinterpret_cast<const char*>(data), count);
    return true;
  };
  body.result = plat::http_get(session, plat::url_encode(path), 0, 0, sink);
  return body;
}

}  // namespace engine
