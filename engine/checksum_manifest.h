#pragma once
// The release's checksum manifest: one text beside the file list that holds the digest
// of every data file, in the format md5sum writes, so that a studio can make it with
// standard tools and a client can learn every digest with one request.
//
// A line is "<32 hex digits><blank><blank or '*'><name>". md5sum writes a line whose
// name holds a backslash, a line feed or a carriage return with a '\' in front and
// those characters as "\\", "\n" and "\r". Blank lines, lines starting with '#', a
// CR before the LF and blanks before the digest are what md5sum -c also accepts.
// Any other line makes the whole text unusable: a text that is partly garbage is no
// basis for skipping a file's own checksum.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/md5_digest.h"

namespace engine {

inline constexpr const char* MANIFEST_PATH = "/dat/filelist.md5";
// A larger answer is not read to its end.
inline constexpr size_t MANIFEST_LIMIT = 64u * 1024u * 1024u;

// Path in manifest_key form -> its digest. A large game's manifest names a hundred
// thousand files, so the names lie one after another in one text and each digest is
// its 16 bytes, in a table sorted by name: a few dozen bytes a file where a map of
// strings takes a few hundred.
struct ManifestDigests {
  struct Slot {
    uint32_t at = 0;    // of the name in names
    uint32_t size = 0;  // of the name
    core::Md5Digest md5{};
  };
  std::string names;
  std::vector<Slot> slots;  // in byte order of their names, each name once

  // For reading the table as a map of name to 32 lower-case hex characters (the
  // tests and the fuzzer do): each step makes the two strings.
  struct const_iterator {
    const ManifestDigests* table = nullptr;
    size_t index = 0;
    std::pair<std::string, std::string> operator*() const;
    struct Arrow {
      std::pair<std::string, std::string> pair;
      const std::pair<std::string, std::string>* operator->() const { return &pair; }
    };
    Arrow operator->() const { return Arrow{**this}; }
    const_iterator& operator++() {
      ++index;
      return *this;
    }
    bool operator==(const const_iterator& other) const { return index == other.index; }
    bool operator!=(const const_iterator& other) const { return index != other.index; }
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, slots.size()}; }
  const_iterator find(std::string_view key) const;
  size_t size() const { return slots.size(); }
  bool empty() const { return slots.empty(); }
  size_t count(std::string_view key) const { return find(key) != end(); }
  std::string_view name(const Slot& slot) const { return std::string_view(names).substr(slot.at, slot.size); }
  bool operator==(const ManifestDigests& other) const;
};

// The digest listed under key (in manifest_key form), or null.
const core::Md5Digest* manifest_digest(const ManifestDigests& digests, std::string_view key);
// The position of key's slot, or digests.size() when it is not there.
size_t manifest_index(const ManifestDigests& digests, std::string_view key);

struct ManifestParse {
  bool ok = false;
  // 1-based number of the first line that is not in the format, or that gives a name
  // listed before another digest (0 when ok).
  size_t bad_line = 0;
  // The name of that second digest; empty for a line not in the format.
  std::string conflict;
  // A name may appear more than once with the same digest.
  ManifestDigests digests;
};

ManifestParse parse_manifest(std::string_view text);

// The form in which listed paths and manifest names are compared: the file list lets
// either '/' or '\' separate folders, so both become '/'. Letter case stays: server
// names are case-sensitive.
std::string manifest_key(std::string_view path);

}  // namespace engine
