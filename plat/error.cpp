/*
 * Fills an Error with either a number and a kind or words alone, which leaves code at 0 and kind
 * at Failed.
 */
#include "plat/error.h"

#include <utility>

namespace plat {

std::string Error::text() const { return words.empty() ? error_text(code) : words; }

Error system_error(uint32_t code, ErrorKind kind) {
  Error error;
  error.code = code;
  error.kind = kind;
  return error;
}

Error described_error(std::string words) {
  Error error;
  error.words = std::move(words);
  return error;
}

}  // namespace plat
