#pragma once
#include <filesystem>
#include <string>

// Puts files into a published site without disturbing what players and caches see:
// a file that already holds the wanted bytes is left alone (same bytes, same time), and
// a new or changed one appears whole, written under a temporary name and renamed over.
struct SiteWriter {
  std::filesystem::path temp_dir;  // on the site's file system, outside dat/ and client/
  int next_temp = 0;
  std::string error;               // why the last put failed
};

// Set when the put wrote the file (it was missing or different).
enum class Put { Same, Written, Failed };

Put put_bytes(SiteWriter& writer, const std::filesystem::path& target, const std::string& bytes);
Put put_copy(SiteWriter& writer, const std::filesystem::path& target, const std::filesystem::path& source);

// True when both files can be read and hold the same bytes.
bool same_contents(const std::filesystem::path& a, const std::filesystem::path& b);
