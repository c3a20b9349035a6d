// The key set fnh-publish reads out of an updater's file, and the PEM texts in it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/release_keys.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::optional<std::vector<std::string_view>> texts = engine::release_key_texts_in(bytes);
  if (texts) {
    for (std::string_view text : *texts) {
      require(text.data() >= bytes.data() && text.data() + text.size() <= bytes.data() + bytes.size(),
              "each key text lies inside the file");
      require(text.find("-----END PUBLIC KEY-----") != std::string_view::npos, "each key text ends its PEM");
      engine::parse_public_key_pem(text);
    }
  }
  // The first set in a file is the one read: this build's own (empty) set in front wins.
  std::string own(engine::fnh_release_key_set);
  std::optional<std::vector<std::string_view>> first = engine::release_key_texts_in(own + '\0' + bytes);
  require(first && first->empty(), "the first key set counts");
  return 0;
}
