// The server's file list: every entry it yields must stay inside the data folder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/options.h"
#include "engine/file_list.h"
#include "engine/path_rules.h"
#include "fuzz/fuzz_check.h"

namespace {

// LF is left out because a separate check refuses it anywhere in a path, not just at the ends.
bool trimmed_end(char c) { return c == ' ' || c == '\t' || c == '\r'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string data_dir = core::join_path("game", "dat");
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<engine::FileEntry> entries = engine::parse_file_list(text);
  // Starts at one because a text without LF is still one line; "a\nb" counts 2.
  size_t lines = 1;
  for (char c : text) lines += c == '\n';
  require(entries.size() <= lines, "at most one entry per line");
  for (const engine::FileEntry& entry : entries) {
    const std::string& path = entry.path;
    require(!path.empty(), "no empty path");
    require(path.find('\n') == std::string::npos, "a path is one line");
    // front() and back() need a non-empty path, so the emptiness check has to come first; require
    // aborts before this line is reached otherwise.
    require(!trimmed_end(path.front()) && !trimmed_end(path.back()), "paths are trimmed");
    // Stricter than refusing whole ".." steps: two dots in a row inside a name, as in "a..b",
    // break the promise too.
    require(path.find("..") == std::string::npos, "no parent steps");
    require(path.find(':') == std::string::npos, "no drive or stream names");
    require(path.front() != '/' && path.front() != '\\', "no absolute paths");
    require(engine::listed_path_refusal(path).empty(), "the publishing tool would publish it");
    require(engine::local_path_of(data_dir, entry) == core::join_path(data_dir, path), "the local path lies under the data folder");
    require(entry.server_md5.empty() && !entry.checked && !entry.needs_update, "entries start unchecked");
  }
  return 0;
}
