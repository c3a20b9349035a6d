// Checksum texts: the digest is the first blank-delimited token, A-Z lowered.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/file_list.h"
#include "fuzz/fuzz_check.h"

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Works on its own copy and changes A-Z alone, whatever the locale; bytes of UTF-8 characters pass
// through as they are.
std::string lowered(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string token = engine::first_token_lower(text);
  for (char c : token) {
    require(!blank(c), "a token holds no blank");
    require(c < 'A' || c > 'Z', "a token holds no upper-case letter");
  }
  // The token is already lowered, so the text must be lowered before the search. An empty token is
  // found in any text; the emptiness check further down covers that case.
  require(lowered(text).find(token) != std::string::npos, "the token comes from the text");
  require(engine::first_token_lower(token) == token, "a token reads as itself");
  require(engine::first_token_lower(" \t\r\n" + text + "\n") == token, "surrounding blanks change nothing");
  // Byte-order marks (an editor's, before the digest) count as blanks.
  std::string unmarked = text;
  // Each mark becomes a space, not nothing, so that it still separates what stands on either side.
  // Every round removes one mark and the space cannot help form another, so the loop ends.
  for (size_t at; (at = unmarked.find("\xEF\xBB\xBF")) != std::string::npos;) unmarked.replace(at, 3, " ");
  size_t first = unmarked.find_first_not_of(" \t\r\n");
  require(token.empty() == (first == std::string::npos), "empty only for a text of blanks and byte-order marks");
  if (engine::usable_md5(token)) {
    require(token.size() == 32, "a usable digest has 32 characters");
    for (char c : token) require((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'), "a usable digest is hex");
  }
  return 0;
}
