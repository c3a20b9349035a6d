#include "engine/checksum_manifest.h"

#include <optional>

#include "core/strings.h"

namespace {

constexpr size_t DIGEST_LENGTH = 32;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::optional<char> lower_hex(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) return c;
  if (c >= 'A' && c <= 'F') return static_cast<char>(c - 'A' + 'a');
  return std::nullopt;
}

// md5sum's escapes, for a line that starts with '\'.
std::optional<std::string> unescape(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '\\') {
      out += name[i];
      continue;
    }
    if (++i == name.size()) return std::nullopt;
    switch (name[i]) {
      case '\\': out += '\\'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      default: return std::nullopt;
    }
  }
  return out;
}

enum class LineKind { Skip, Entry, Bad };

LineKind parse_line(std::string_view line, std::string& name, std::string& digest) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  size_t at = 0;
  while (at < line.size() && is_blank(line[at])) ++at;
  if (at == line.size() || line[at] == '#') return LineKind::Skip;
  bool escaped = line[at] == '\\';
  if (escaped) ++at;
  if (line.size() - at < DIGEST_LENGTH + 3) return LineKind::Bad;
  digest.clear();
  for (size_t i = 0; i < DIGEST_LENGTH; ++i) {
    std::optional<char> c = lower_hex(line[at + i]);
    if (!c) return LineKind::Bad;
    digest += *c;
  }
  at += DIGEST_LENGTH;
  // Two blanks for text mode, " *" for binary mode: the same bytes either way.
  if (line[at] != ' ' || (line[at + 1] != ' ' && line[at + 1] != '*')) return LineKind::Bad;
  std::string_view raw = line.substr(at + 2);
  if (!escaped) {
    name.assign(raw);
    return LineKind::Entry;
  }
  std::optional<std::string> plain = unescape(raw);
  if (!plain) return LineKind::Bad;
  name = std::move(*plain);
  return LineKind::Entry;
}

}  // namespace

std::string manifest_key(std::string_view path) {
  std::string key(path);
  for (char& c : key)
    if (c == '\\') c = '/';
  return key;
}

ManifestParse parse_manifest(std::string_view text) {
  text = without_utf8_bom(text);
  ManifestParse result;
  std::string name, digest;
  size_t number = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t lf = text.find('\n', pos);
    size_t end = lf == std::string_view::npos ? text.size() : lf;
    ++number;
    switch (parse_line(text.substr(pos, end - pos), name, digest)) {
      case LineKind::Skip:
        break;
      case LineKind::Entry: {
        // One name with two digests: which one is the file's cannot be told, and
        // either would make the other's file fail its check again and again.
        auto [at, added] = result.digests.emplace(manifest_key(name), digest);
        if (!added && at->second != digest) {
          result.digests.clear();
          result.bad_line = number;
          result.conflict = name;
          return result;
        }
        break;
      }
      case LineKind::Bad:
        result.digests.clear();
        result.bad_line = number;
        return result;
    }
    pos = end + 1;
  }
  result.ok = true;
  return result;
}
