#include "engine/version_marker.h"

#include <cstdio>

#include "core/version.h"
#include "plat/files.h"

namespace engine {

namespace {

constexpr size_t READ_BLOCK = 1048576;

}  // namespace

// The marker and the key that the program searches for live in one array, marker first,
// so the first occurrence of the key in this executable is always the marker itself.
// The key is written nowhere else in the program. The executable's link keeps this
// object whatever else it uses (it asks for the symbol by name).
extern "C" const char fnh_version_marker[] = "FNH_UPDATER_VERSION=" FNH_VERSION ";\0FNH_UPDATER_VERSION=";

const char* const VERSION_MARKER = fnh_version_marker;
const char* const VERSION_MARKER_KEY = fnh_version_marker + sizeof("FNH_UPDATER_VERSION=" FNH_VERSION ";");

uint64_t parse_version(const std::string& text) {
  unsigned a = 0, b = 0, c = 0;
  if (std::sscanf(text.c_str(), "%u.%u.%u", &a, &b, &c) < 1) return 0;
  return ((static_cast<uint64_t>(a) << 20) | b) << 20 | c;
}

std::string version_text(uint64_t packed) {
  return std::to_string(packed >> 40) + "." + std::to_string((packed >> 20) & 0xFFFFF) + "." +
         std::to_string(packed & 0xFFFFF);
}

std::optional<uint64_t> read_version_marker(const std::string& path) {
  plat::Result<std::FILE*> opened = plat::open_file(path, "rb");
  if (!opened) return std::nullopt;
  std::FILE* file = *opened;
  std::string content;
  std::string block(READ_BLOCK, '\0');
  size_t n;
  while ((n = std::fread(block.data(), 1, block.size(), file)) > 0) content.append(block.data(), n);
  bool whole = !std::ferror(file);
  std::fclose(file);
  if (!whole) return std::nullopt;
  return find_version_marker(content);
}

uint64_t find_version_marker(std::string_view content) {
  std::string_view key(VERSION_MARKER_KEY);
  size_t at = content.find(key);
  if (at == std::string_view::npos) return 0;
  // A version is a few digits and dots; the semicolon or any other byte ends it.
  return parse_version(std::string(content.substr(at + key.size(), 64)));
}

}  // namespace engine
