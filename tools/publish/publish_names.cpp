/*
 * Decides which data paths may be published, with an empty reason meaning yes. One path is first
 * judged by itself, from its encoding through its separate names to the names reserved at the top
 * of dat/, and the first reason found is the one returned. A whole release then has its paths
 * compared with each other through keys that stand for "the same file". The single-path check also
 * filters the old list read back from a site, so a path newly refused here would no longer be
 * removed from that site either.
 */
#include "tools/publish/publish_names.h"

#include <array>
#include <map>
#include <string_view>

#include "engine/path_rules.h"
#include "engine/release_check.h"
#include "engine/signed_release.h"

namespace publish {

namespace {

// Decodes one UTF-8 sequence at text[pos]; 0xFFFFFFFF for a malformed one.
char32_t decode_utf8(std::string_view text, size_t& pos) {
  const char32_t BAD = 0xFFFFFFFF;
  unsigned char lead = static_cast<unsigned char>(text[pos++]);
  if (lead < 0x80) return lead;
  int extra = lead >= 0xF0 && lead <= 0xF4 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 && lead < 0xE0 ? 1 : -1;
  if (extra < 0 || pos + extra > text.size()) return BAD;
  // The mask keeps the payload bits of the lead byte, and each following byte adds six more. For
  // C3 A9, extra is 1: C3 & 1F gives 3, and (3 << 6) | 29 gives E9.
  char32_t c = lead & (0x3F >> extra);
  for (int i = 0; i < extra; ++i) {
    unsigned char next = static_cast<unsigned char>(text[pos++]);
    if ((next & 0xC0) != 0x80) return BAD;
    c = (c << 6) | (next & 0x3F);
  }
  static const std::array<char32_t, 4> SMALLEST = {0, 0x80, 0x800, 0x10000};
  // Well-formed bytes can still spell a forbidden value: E0 80 AF decodes to 2F, which is below
  // the 800 that three bytes must reach, and ED A0 80 gives the surrogate D800.
  if (c < SMALLEST[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return BAD;
  return c;
}

bool valid_utf8(std::string_view text) {
  for (size_t pos = 0; pos < text.size();)
    if (decode_utf8(text, pos) == 0xFFFFFFFF) return false;
  return true;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t begin = 0;
  while (true) {
    size_t slash = path.find('/', begin);
    parts.push_back(path.substr(begin, slash == std::string_view::npos ? std::string_view::npos : slash - begin));
    if (slash == std::string_view::npos) return parts;
    begin = slash + 1;
  }
}

std::string single_name_refusal(std::string_view name, const NameRules& rules) {
  if (name.empty()) return "has an empty name";
  // back() needs a non-empty name, so the test for an empty one has to stay first.
  if (name.back() == ' ' || name.back() == '.') return "has a name ending in a space or a dot, which Windows drops";
  std::string lower = ascii_lower(name);
  // Compares in lower case and runs for each part of the path, so "Map.TMP" is refused, and so is
  // a folder "old.tmp" with a file in it.
  if (ends_with(lower, ".tmp")) return "ends in \".tmp\", the name the updater gives a download in progress";
  // Linux counts the limit in bytes; the shared rule has counted Windows' characters.
  if (!rules.windows_names && name.size() > engine::LONGEST_LISTED_NAME)
    return "has a name longer than " + std::to_string(engine::LONGEST_LISTED_NAME) +
           " bytes: with the \".tmp\" of its download it would pass the file system's limit of 255";
  if (!rules.windows_names) return {};
  if (name.find_first_of("<>\"|?*") != std::string_view::npos)
    return "contains a character that Windows does not allow in names (< > \" | ? *)";
  return {};
}

}  // namespace

std::string published_path_refusal(const std::string& path, const NameRules& rules) {
  if (!valid_utf8(path)) return "is not valid UTF-8, the encoding of the file list";
  for (unsigned char c : path)
    if (c < 0x20 || c == 0x7F) return "contains a control character";
  if (path.find('\\') != std::string::npos) return "contains a backslash, which the updater reads as a folder separator";
  // Device names included: a release for Windows players is refused exactly what their
  // updater would skip.
  std::string shared = engine::listed_path_refusal(path, rules.windows_names);
  if (!shared.empty()) return shared;
  if (path.front() == ' ') return "starts with a space, which the updater trims away";
  for (std::string_view name : components(path)) {
    std::string reason = single_name_refusal(name, rules);
    if (!reason.empty()) return reason;
  }
  std::string lower = ascii_lower(path);
  // A channel's own files carry "-" and the channel's name.
  auto own = [&lower](const std::string& name) { return lower == name || lower.rfind(name + "-", 0) == 0; };
  if (own(".fnh_md5cache")) return "is the name of the updater's MD5 cache";
  if (own(ascii_lower(engine::INSTALLED_RELEASE_NAME))) return "is the name of the updater's record of the installed release";
  if (lower == "filelist.txt" || lower == "filelist.md5") return "is the name of the site's own file list";
  if (lower == ascii_lower(engine::SIGNED_RELEASE_NAME)) return "is the name of the site's signed release";
  return {};
}

std::vector<Refusal> release_refusals(const std::vector<std::string>& paths, const NameRules& rules) {
  std::vector<Refusal> refusals;
  // Keys as a player's file system sees them: the updater's own answer to "the same
  // file" under Windows rules, exact elsewhere.
  auto key = [&](const std::string& path) { return rules.windows_names ? engine::same_file_key(path, true) : path; };
  std::map<std::string, std::string> files;    // key -> first path
  std::map<std::string, std::string> folders;  // key -> a path below that folder
  // Both maps have to be complete before the second loop, since a path may clash with one that
  // comes later. "a/b/c" enters the folders "a" and "a/b".
  for (const std::string& path : paths) {
    files.emplace(key(path), path);
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
      folders.emplace(key(path.substr(0, slash)), path);
  }
  for (const std::string& path : paths) {
    std::string reason = published_path_refusal(path, rules);
    std::string k = key(path);
    // emplace kept the first path of each key, so of "Maps/a" and "maps/a" only the later one is
    // refused under Windows rules. The same path given twice is no clash.
    if (reason.empty() && files.at(k) != path) reason = "differs only in letter case from " + files.at(k);
    if (reason.empty() && folders.count(k)) reason = "differs only in letter case from the folder of " + folders.at(k);
    // Its checksum text would be served under the other file's name.
    if (reason.empty() && ends_with(k, ".md5")) {
      // Cutting the four characters of ".md5" turns "a.bin.md5" into "a.bin"; if that is a data
      // file too, both would need the same place in the site.
      auto stem = files.find(k.substr(0, k.size() - 4));
      if (stem != files.end()) reason = "has the name of the checksum text of " + stem->second;
    }
    if (reason.empty() && folders.count(k + ".md5"))
      reason = "its checksum text's name is taken by the folder of " + folders.at(k + ".md5");
    if (!reason.empty()) refusals.push_back({path, reason});
  }
  return refusals;
}

}  // namespace publish
