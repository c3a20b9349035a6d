#include "plat/error.h"

#include <cerrno>
#include <cstring>

namespace plat {

std::string error_text(uint32_t code) {
  char buffer[256] = {};
  // The GNU strerror_r answers with a pointer that may or may not be the buffer.
  const char* text = ::strerror_r(static_cast<int>(code), buffer, sizeof buffer);
  return text ? std::string(text) : "error " + std::to_string(code);
}

Error stream_error() { return system_error(static_cast<uint32_t>(errno ? errno : EIO)); }

}  // namespace plat
