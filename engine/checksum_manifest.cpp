#include "engine/checksum_manifest.h"

#include <algorithm>
#include <optional>

#include "core/strings.h"

namespace engine {

namespace {

constexpr size_t DIGEST_LENGTH = 32;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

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

LineKind parse_line(std::string_view line, std::string& name, core::Md5Digest& digest) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  size_t at = 0;
  while (at < line.size() && is_blank(line[at])) ++at;
  if (at == line.size() || line[at] == '#') return LineKind::Skip;
  bool escaped = line[at] == '\\';
  if (escaped) ++at;
  if (line.size() - at < DIGEST_LENGTH + 3) return LineKind::Bad;
  std::optional<core::Md5Digest> md5 = core::md5_digest(line.substr(at, DIGEST_LENGTH));
  if (!md5) return LineKind::Bad;
  digest = *md5;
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

// Every entry line up to the first line not in the format, with its line number, in
// the table's form but not yet sorted.
struct Lines {
  ManifestDigests table;
  std::vector<uint32_t> numbers;  // 1-based, one per slot
};

// Room for every line long enough to be an entry, and for the rest of each such line
// after its digest: the table is made once at its size instead of growing through
// copies to twice what it needs.
void reserve_room(std::string_view text, Lines& lines) {
  const core::LongLines room = core::count_long_lines(text, DIGEST_LENGTH + 3);
  lines.table.slots.reserve(room.count);
  lines.table.names.reserve(room.extra_bytes);
  lines.numbers.reserve(room.count);
}

// Returns the number of the first bad line, 0 when there is none.
size_t read_lines(std::string_view text, Lines& lines) {
  reserve_room(text, lines);
  std::string name;
  core::Md5Digest digest{};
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
        ManifestDigests::Slot slot;
        slot.at = static_cast<uint32_t>(lines.table.names.size());
        slot.size = static_cast<uint32_t>(name.size());
        slot.md5 = digest;
        for (char c : name) lines.table.names += c == '\\' ? '/' : c;
        lines.table.slots.push_back(slot);
        lines.numbers.push_back(static_cast<uint32_t>(number));
        break;
      }
      case LineKind::Bad:
        return number;
    }
    pos = end + 1;
  }
  return 0;
}

// The slots in byte order of their names, a name's lines in the order of the text.
std::vector<uint32_t> sorted_order(const Lines& lines) {
  const ManifestDigests& table = lines.table;
  std::vector<uint32_t> order(table.slots.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  auto before = [&](uint32_t a, uint32_t b) { return table.name(table.slots[a]) < table.name(table.slots[b]); };
  // md5sum run over a sorted list writes its lines sorted already.
  if (!std::is_sorted(order.begin(), order.end(), before)) std::stable_sort(order.begin(), order.end(), before);
  return order;
}

// One name with two digests: which one is the file's cannot be told, and either would
// make the other's file fail its check again and again. The number of the first line
// that gives a name listed before with another digest.
std::optional<size_t> first_conflict(const Lines& lines, const std::vector<uint32_t>& order) {
  const ManifestDigests& table = lines.table;
  std::optional<size_t> first;
  for (size_t start = 0; start < order.size();) {
    const ManifestDigests::Slot& head = table.slots[order[start]];
    size_t end = start + 1;
    while (end < order.size() && table.name(table.slots[order[end]]) == table.name(head)) ++end;
    // A name's lines are in the order of the text: its first line gives the digest
    // every later one must repeat.
    for (size_t i = start + 1; i < end; ++i) {
      if (table.slots[order[i]].md5 == head.md5) continue;
      size_t number = lines.numbers[order[i]];
      if (!first || number < *first) first = number;
      break;
    }
    start = end;
  }
  return first;
}

// The name as the line gives it: unescaped, its backslashes not yet made '/'.
std::string name_on_line(std::string_view text, size_t number) {
  size_t pos = 0;
  for (size_t n = 1; n < number; ++n) pos = text.find('\n', pos) + 1;
  size_t lf = text.find('\n', pos);
  std::string name;
  core::Md5Digest digest{};
  parse_line(text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos), name, digest);
  return name;
}

// The table sorted, each name once.
ManifestDigests without_repeats(Lines lines, const std::vector<uint32_t>& order) {
  const ManifestDigests& from = lines.table;
  auto repeat = [&](size_t i) { return i > 0 && from.name(from.slots[order[i]]) == from.name(from.slots[order[i - 1]]); };
  bool in_order = true, repeats = false;
  for (size_t i = 0; i < order.size(); ++i) {
    in_order = in_order && order[i] == i;
    repeats = repeats || repeat(i);
  }
  if (in_order && !repeats) return std::move(lines.table);
  ManifestDigests table;
  table.slots.reserve(order.size());
  table.names.reserve(from.names.size());
  for (size_t i = 0; i < order.size(); ++i) {
    if (repeat(i)) continue;
    const ManifestDigests::Slot& slot = from.slots[order[i]];
    table.slots.push_back({static_cast<uint32_t>(table.names.size()), slot.size, slot.md5});
    table.names += from.name(slot);
  }
  return table;
}

}  // namespace

std::string manifest_key(std::string_view path) {
  std::string key(path);
  for (char& c : key)
    if (c == '\\') c = '/';
  return key;
}

ManifestParse parse_manifest(std::string_view text) {
  text = core::without_utf8_bom(text);
  ManifestParse result;
  Lines lines;
  size_t bad_line = read_lines(text, lines);
  const std::vector<uint32_t> order = sorted_order(lines);
  // A name given two digests before the first bad line is the first fault in the text.
  if (std::optional<size_t> conflict = first_conflict(lines, order)) {
    result.bad_line = *conflict;
    result.conflict = name_on_line(text, *conflict);
    return result;
  }
  if (bad_line != 0) {
    result.bad_line = bad_line;
    return result;
  }
  result.digests = without_repeats(std::move(lines), order);
  result.ok = true;
  return result;
}

ManifestDigests::const_iterator ManifestDigests::find(std::string_view key) const {
  return {this, manifest_index(*this, key)};
}

std::pair<std::string, std::string> ManifestDigests::const_iterator::operator*() const {
  const Slot& slot = table->slots[index];
  return {std::string(table->name(slot)), core::md5_text(slot.md5)};
}

bool ManifestDigests::operator==(const ManifestDigests& other) const {
  if (slots.size() != other.slots.size()) return false;
  for (size_t i = 0; i < slots.size(); ++i)
    if (name(slots[i]) != other.name(other.slots[i]) || slots[i].md5 != other.slots[i].md5) return false;
  return true;
}

size_t manifest_index(const ManifestDigests& digests, std::string_view key) {
  auto found = std::lower_bound(digests.slots.begin(), digests.slots.end(), key,
                                [&](const ManifestDigests::Slot& slot, std::string_view k) { return digests.name(slot) < k; });
  if (found == digests.slots.end() || digests.name(*found) != key) return digests.slots.size();
  return static_cast<size_t>(found - digests.slots.begin());
}

const core::Md5Digest* manifest_digest(const ManifestDigests& digests, std::string_view key) {
  size_t index = manifest_index(digests, key);
  return index < digests.slots.size() ? &digests.slots[index].md5 : nullptr;
}

}  // namespace engine
