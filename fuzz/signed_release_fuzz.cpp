// The signed release as the updater reads it: the trailer check, the body's parser and
// the studio keys' PEM. Whatever the bytes, an accepted body is one the studio's writer
// would write exactly so, and a refused one names a line that exists.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/release_keys.h"
#include "engine/signed_release.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // Without keys nothing is signed, whatever the text holds.
  require(engine::verify_release_text(text, {}).check != engine::SignatureCheck::Signed, "no key, no signature");
  std::string_view body = engine::unverified_body(text);
  require(body.size() <= text.size() && text.compare(0, body.size(), body) == 0, "the body is the text's start");

  engine::ReleaseParse parsed = engine::parse_release_body(text);
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  if (!parsed.release) {
    require(parsed.bad_line >= 1 && parsed.bad_line <= lines + 1, "the bad line is one of the text's lines");
  } else {
    require(engine::release_body(*parsed.release) == text, "an accepted body is written back byte for byte");
    require(parsed.release->number > 0 && parsed.release->expires >= parsed.release->made, "number and lifetime hold");
  }
  engine::parse_public_key_pem(text);
  return 0;
}
