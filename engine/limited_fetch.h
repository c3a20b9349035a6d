#pragma once
// One GET of a text the run reads whole, refused beyond a size limit.
#include <cstddef>
#include <cstdint>
#include <string>

#include "plat/http.h"

namespace engine {

// One GET of a text the run reads whole, refused beyond limit: an announced size over
// the limit is refused before anything is kept, so endless data costs at most limit.
struct LimitedBody {
  plat::NetResult result;
  bool oversized = false;
  size_t announced = 0;  // the size the server announced (0: none)
  std::string text;
  // Some clients end a body cut short by the server as if it were complete.
  bool cut_short() const { return announced != 0 && text.size() != announced; }
};

LimitedBody fetch_limited(plat::Session& session, const char* path, size_t limit);

}  // namespace engine
