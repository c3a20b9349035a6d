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
#include <string>
#include <string_view>
#include <unordered_map>

inline constexpr const char* MANIFEST_PATH = "/dat/filelist.md5";
// A larger answer is not read to its end.
inline constexpr size_t MANIFEST_LIMIT = 64u * 1024u * 1024u;

// Path in manifest_key form -> 32 lower-case hex characters.
using ManifestDigests = std::unordered_map<std::string, std::string>;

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
