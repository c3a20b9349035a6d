/*
 * Writes and reads the text of a signed release: fixed header lines, one line per data file, and a
 * closing signature line. Writing goes from release_body, whose result is what gets signed, to
 * signed_release_text. Reading goes the other way: verify_release_text checks the signature over
 * the raw bytes and hands out the body, which parse_release_body then takes apart. Both directions
 * share the same checks on digests and paths, and each value is accepted in one spelling only. The
 * parser does not look at signatures itself, so the order of the two reading calls is up to the
 * caller.
 */
#include "engine/signed_release.h"

#include <charconv>
#include <cstdio>

#include "engine/path_rules.h"
#include "engine/version_marker.h"
#include "plat/sha256.h"

namespace engine {

namespace {

// Compared with the whole first line, so a text with any other number after the name is refused.
constexpr std::string_view MAGIC = "FNH-RELEASE 1";
constexpr std::string_view TRAILER = "signature ";
// Two digits for each of the signature's 64 bytes.
constexpr size_t SIGNATURE_HEX = 128;
// "signature " + 128 hex digits + LF, at the very end of the text.
constexpr size_t TRAILER_SIZE = 10 + SIGNATURE_HEX + 1;

// ---- Rules shared by the writer and the parser ----

bool is_hex_lower(std::string_view text, size_t length) {
  if (text.size() != length) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A data path exactly as the updater's file list takes it: the list trims blanks, so a
// path with blanks at either end would name another file. Folders are separated by '/'
// alone, so that one file has one spelling and the byte order rules out duplicates.
bool valid_data_path(std::string_view path) {
  if (path.empty() || path.front() == ' ' || path.back() == ' ' || path.front() == '\t' || path.back() == '\t')
    return false;
  if (path.find('\\') != std::string_view::npos) return false;
  // An empty refusal text means that the file list would take the path.
  return listed_path_refusal(std::string(path)).empty();
}

// An executable's name is a plain file name in the game folder.
bool valid_exe_name(std::string_view name) {
  return valid_data_path(name) && name.find_first_of("/\\") == std::string_view::npos;
}

// Checks the digests alone: the rules for the path differ between executables and data files, so
// each caller checks the path itself.
bool valid_file(const ReleaseFile& file) {
  return is_hex_lower(file.md5, 32) && is_hex_lower(file.sha256, 64);
}

// The path comes last because it may contain blanks; parse_file_fields takes whatever follows the
// third blank as the path.
std::string file_fields(const ReleaseFile& file) {
  return std::to_string(file.size) + " " + file.md5 + " " + file.sha256 + " " + file.path;
}

// ---- Reading ----

std::optional<uint64_t> parse_number(std::string_view text) {
  // Leading zeros are refused so that a number has one spelling: "0" passes, "007" does not.
  // Twenty digits are enough for the largest 64-bit value; a 20-digit number beyond it is caught
  // by from_chars as out of range.
  if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Splits off the next blank-separated field; the rest stays in line.
std::string_view take_field(std::string_view& line) {
  // Without a blank the whole line is the field and line becomes empty. Two blanks in a row yield
  // an empty field, which the number and digest checks then refuse.
  size_t blank = line.find(' ');
  std::string_view field = line.substr(0, blank);
  line = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
  return field;
}

bool parse_file_fields(std::string_view rest, ReleaseFile& file) {
  std::optional<uint64_t> size = parse_number(take_field(rest));
  file.md5 = std::string(take_field(rest));
  file.sha256 = std::string(take_field(rest));
  file.path = std::string(rest);
  // Tested only after the fields are taken, so file may hold parts of a bad line when this returns
  // false; callers must not use it then.
  if (!size) return false;
  file.size = *size;
  return valid_file(file);
}

// The updater's version is written as a.b.c and must read back to the same number.
bool parse_version_field(std::string_view text, uint64_t& packed) {
  // Zero counts as unreadable, which is why release_body refuses to write a version of 0.
  packed = parse_version(std::string(text));
  return packed != 0 && version_text(packed) == text;
}

struct Lines {
  std::string_view text;
  size_t pos = 0;
  size_t number = 0;  // of the line last asked for, whether it was there or not
  // The next line without its LF; false at the end or for a last line without one.
  bool next(std::string_view& line) {
    // Counted before the search, so that a missing or unterminated line is reported under its own
    // number. pos stays put in that case, which is how parse_release_body notices leftover text.
    ++number;
    size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos) return false;
    line = text.substr(pos, lf - pos);
    pos = lf + 1;
    return true;
  }
};

// Strips the word and its blank from line, or leaves line untouched on a mismatch. For "release",
// the line "release 5" becomes "5", while "releases 5" fails because an 's' stands where the blank
// must be.
bool keyword(std::string_view& line, std::string_view word) {
  if (line.size() <= word.size() || line.compare(0, word.size(), word) != 0 || line[word.size()] != ' ')
    return false;
  line.remove_prefix(word.size() + 1);
  return true;
}

// The six header lines must come in exactly this order. Each failure returns before the next line
// is asked for, so lines.number still names the offending line.
bool parse_header(Lines& lines, SignedRelease& release) {
  std::string_view line;
  if (!lines.next(line) || line != MAGIC) return false;
  if (!lines.next(line) || !keyword(line, "release")) return false;
  std::optional<uint64_t> number = parse_number(line);
  if (!number || *number == 0) return false;
  release.number = *number;
  std::optional<int64_t> made, expires;
  if (!lines.next(line) || !keyword(line, "made") || !(made = parse_utc_text(line))) return false;
  if (!lines.next(line) || !keyword(line, "expires") || !(expires = parse_utc_text(line))) return false;
  // Reported as a fault of the "expires" line. Equal times are allowed, here as in release_body.
  if (*expires < *made) return false;
  release.made = *made;
  release.expires = *expires;
  if (!lines.next(line) || !keyword(line, "updater")) return false;
  if (!parse_version_field(take_field(line), release.updater_version)) return false;
  if (!parse_file_fields(line, release.updater) || !valid_exe_name(release.updater.path)) return false;
  if (!lines.next(line) || !keyword(line, "game")) return false;
  return parse_file_fields(line, release.game) && valid_exe_name(release.game.path);
}

// ---- Calendar (proleptic Gregorian, UTC) ----

int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so that a leap day falls at the end of its year and January and
  // February belong to the year before. An era is 400 years, always 146097 days. For 1970-01-01
  // this gives year 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is
  // 0, the first day of the count.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // The -3 wraps around as an unsigned value and the sum wraps back, so March becomes 0 and
  // February 11.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of days_from_civil, with the same March-based years.
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365. Day 1460 of an era is the leap day ending year
  // 3: (1460 - 1) / 365 is 3, where a plain 1460 / 365 would already give 4.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February go back to the following calendar year.
  y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

// Does not check the length: text must reach at + count, which parse_utc_text ensures by testing
// for 20 characters first.
bool digits(std::string_view text, size_t at, size_t count, unsigned& value) {
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return true;
}

// m must be 1 to 12, as it indexes the table. 2000 is a leap year, 2100 is not.
unsigned days_in_month(int64_t y, unsigned m) {
  static const unsigned DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : DAYS[m - 1];
}

}  // namespace

std::string utc_text(int64_t seconds) {
  // Rounds down for negative times too, keeping in_day within 0 to 86399: -1 gives day -1 and
  // second 86399.
  int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  int64_t in_day = seconds - days * 86400;
  int64_t y = 0;
  unsigned m = 0, d = 0;
  civil_from_days(days, y, m, d);
  // The empty string is the refusal. Only these years give the 20 characters with a four-digit
  // year that parse_utc_text accepts.
  if (y < 1970 || y > 9999) return std::string();
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(y), m, d,
                static_cast<int>(in_day / 3600), static_cast<int>(in_day / 60 % 60), static_cast<int>(in_day % 60));
  return text;
}

std::optional<int64_t> parse_utc_text(std::string_view text) {
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z')
    return std::nullopt;
  unsigned y, m, d, hh, mm, ss;
  if (!digits(text, 0, 4, y) || !digits(text, 5, 2, m) || !digits(text, 8, 2, d) || !digits(text, 11, 2, hh) ||
      !digits(text, 14, 2, mm) || !digits(text, 17, 2, ss))
    return std::nullopt;
  // The month is tested before days_in_month uses it as an index. A leap second written as 60 is
  // refused.
  if (y < 1970 || m < 1 || m > 12 || d < 1 || d > days_in_month(y, m) || hh > 23 || mm > 59 || ss > 59)
    return std::nullopt;
  // "1970-01-02T00:00:01Z" gives 1 * 86400 + 1 = 86401.
  return days_from_civil(y, m, d) * 86400 + hh * 3600 + mm * 60 + ss;
}

// Returns an empty string for a release that breaks a rule, never a partial body. A body that is
// returned ends in LF, which the signature line needs before it.
std::string release_body(const SignedRelease& release) {
  std::string made = utc_text(release.made), expires = utc_text(release.expires);
  if (release.number == 0 || made.empty() || expires.empty() || release.expires < release.made) return {};
  if (!valid_file(release.updater) || !valid_exe_name(release.updater.path) || !valid_file(release.game) ||
      !valid_exe_name(release.game.path) || release.updater_version == 0)
    return {};
  std::string body = std::string(MAGIC) + "\n";
  body += "release " + std::to_string(release.number) + "\n";
  body += "made " + made + "\n";
  body += "expires " + expires + "\n";
  body += "updater " + version_text(release.updater_version) + " " + file_fields(release.updater) + "\n";
  body += "game " + file_fields(release.game) + "\n";
  const std::string* previous = nullptr;
  for (const ReleaseFile& file : release.files) {
    if (!valid_file(file) || !valid_data_path(file.path)) return {};
    // Strictly ascending byte order, so "B.dat" comes before "a.dat" and a path listed twice is
    // refused.
    if (previous && !(*previous < file.path)) return {};
    previous = &file.path;
    body += "file " + file_fields(file) + "\n";
  }
  return body;
}

// The signature must be made over exactly these body bytes, since verify_release_text checks it
// against everything before the signature line.
std::string signed_release_text(const std::string& body, const plat::P256Signature& signature) {
  return body + std::string(TRAILER) + plat::bytes_hex(signature.data(), signature.size()) + "\n";
}

namespace {

// Where the signature line starts, when the text ends in one.
std::optional<size_t> trailer_at(std::string_view text) {
  if (text.size() < TRAILER_SIZE) return std::nullopt;
  // The length test above keeps this from wrapping below zero. In a text of 500 bytes the line
  // starts at 361, its digits at 371, and its LF is byte 499.
  size_t at = text.size() - TRAILER_SIZE;
  // The signature line begins a line: the signed bytes are whole lines.
  if ((at > 0 && text[at - 1] != '\n') || text.compare(at, TRAILER.size(), TRAILER) != 0 || text.back() != '\n')
    return std::nullopt;
  if (!is_hex_lower(text.substr(at + TRAILER.size(), SIGNATURE_HEX), SIGNATURE_HEX)) return std::nullopt;
  return at;
}

}  // namespace

// Checks the form of the signature line but no key. The result is a view into text, and is empty
// when there is no such line.
std::string_view unverified_body(std::string_view text) {
  std::optional<size_t> at = trailer_at(text);
  return at ? text.substr(0, *at) : std::string_view();
}

VerifiedText verify_release_text(std::string_view text, const std::vector<plat::P256PublicKey>& keys) {
  VerifiedText out;
  std::optional<size_t> trailer = trailer_at(text);
  if (!trailer) return out;
  size_t at = *trailer;
  std::string_view hex = text.substr(at + TRAILER.size(), SIGNATURE_HEX);
  plat::P256Signature signature{};
  for (size_t i = 0; i < signature.size(); ++i) {
    // Needs no error case, as trailer_at has let through only 0-9 and a-f: "3f" becomes 3 << 4 |
    // 15, which is 63.
    auto value = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    signature[i] = static_cast<uint8_t>(value(hex[2 * i]) << 4 | value(hex[2 * i + 1]));
  }
  // Stays so when no key fits, or when keys is empty; a text without a signature line has already
  // returned with the default result.
  out.check = SignatureCheck::NotSigned;
  std::string_view body = text.substr(0, at);
  for (const plat::P256PublicKey& key : keys) {
    // One matching key is enough. The body is handed out only here, as a view into text, so text
    // must outlive it.
    if (plat::p256_verify(key, body, signature)) {
      out.check = SignatureCheck::Signed;
      out.body = body;
      break;
    }
  }
  return out;
}

ReleaseParse parse_release_body(std::string_view body) {
  std::vector<ReleaseFile> files;
  ReleaseParse result = parse_release_body(body, [&files](const ReleaseFile& file) { files.push_back(file); });
  // Files collected before a bad line are dropped, so a failed parse yields no list.
  if (result.release) result.release->files = std::move(files);
  return result;
}

// Hands over each file as soon as its line is read, so on_file may already have seen files when a
// later line fails; the caller must discard them if the result has no release. The release's own
// files list is left empty.
ReleaseParse parse_release_body(std::string_view body, const std::function<void(const ReleaseFile&)>& on_file) {
  ReleaseParse result;
  SignedRelease release;
  Lines lines{body};
  if (!parse_header(lines, release)) {
    result.bad_line = lines.number;
    return result;
  }
  std::string_view line;
  ReleaseFile file, previous;
  bool first = true;
  while (lines.next(line)) {
    if (!keyword(line, "file") || !parse_file_fields(line, file) || !valid_data_path(file.path) ||
        (!first && !(previous.path < file.path))) {
      result.bad_line = lines.number;
      return result;
    }
    // The reference holds only during the call, as the object is reused for later lines.
    on_file(file);
    // Swapping keeps the path for the order check without copying it; the next line overwrites the
    // old fields.
    std::swap(previous, file);
    first = false;
  }
  // A last line without its LF.
  if (lines.pos != body.size()) {
    result.bad_line = lines.number;
    return result;
  }
  result.release = std::move(release);
  return result;
}

}  // namespace engine
