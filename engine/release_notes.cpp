/*
 * Turns a notes text into clean lines for the feed, and judges beforehand whether a text may be
 * published as notes. Both paths share release_notes_lines, so a text is refused as empty exactly
 * when showing it would give no line. Publishing is strict about size and encoding, while showing
 * cuts or drops what it cannot use and returns silently when nothing is left.
 */
#include "engine/release_notes.h"

#include <cstdint>
#include <cstdio>

#include "core/log.h"
#include "core/options.h"
#include "core/shared_state.h"
#include "core/strings.h"
#include "plat/files.h"

namespace engine {

namespace {

// Well-formed UTF-8: no stray continuation byte, no overlong form, no surrogate, nothing
// above U+10FFFF.
bool valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    // Gives the number of continuation bytes the lead byte asks for; 4 marks a byte that cannot
    // start a character.
    size_t extra = lead < 0x80 ? 0 : lead >= 0xC2 && lead <= 0xDF ? 1 : lead >= 0xE0 && lead <= 0xEF ? 2
                 : lead >= 0xF0 && lead <= 0xF4 ? 3 : 4;
    if (extra == 4 || i + extra >= text.size()) return false;
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for one, two or three further
    // bytes. E2 82 AC thus gives U+20AC.
    uint32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    static const uint32_t SMALLEST[] = {0, 0x80, 0x800, 0x10000};
    // Indexed by extra, SMALLEST catches overlong forms: E0 80 80 decodes to 0, below 0x800.
    if (c < SMALLEST[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

std::string_view without_bom(std::string_view text) {
  return text.substr(0, 3) == "\xEF\xBB\xBF" ? text.substr(3) : text;
}

// A text cut at the limit may end inside a character: drop its first bytes.
std::string_view whole_characters(std::string_view text) {
  size_t end = text.size();
  size_t back = 0;
  while (back < 4 && back < end && (static_cast<unsigned char>(text[end - 1 - back]) & 0xC0) == 0x80) ++back;
  // For a text ending in E2 82, back is 1 and the lead needs 2, so both bytes go; a complete last
  // character stays.
  if (back < end && static_cast<unsigned char>(text[end - 1 - back]) >= 0xC0) {
    unsigned char lead = static_cast<unsigned char>(text[end - 1 - back]);
    size_t needed = (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : 3;
    if (back < needed) return text.substr(0, end - 1 - back);
  }
  return text;
}

}  // namespace

std::string release_notes_refusal(std::string_view text) {
  if (text.size() > RELEASE_NOTES_LIMIT)
    return core::string_printf("is %zu bytes long; release notes may have at most %zu", text.size(), RELEASE_NOTES_LIMIT);
  if (!valid_utf8(text)) return "is not UTF-8 text";
  // NUL is well-formed UTF-8, so the check above lets it through.
  if (text.find('\0') != std::string_view::npos) return "holds a NUL byte (not a text)";
  if (release_notes_lines(text).empty()) return "holds no text";
  return {};
}

std::vector<std::string> release_notes_lines(std::string_view text) {
  // The cut comes first, so a byte order mark counts towards the limit.
  text = whole_characters(without_bom(text.substr(0, RELEASE_NOTES_LIMIT)));
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t lf = text.find('\n', pos);
    std::string_view raw = text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
    std::string line;
    for (char c : raw) {
      unsigned char u = static_cast<unsigned char>(c);
      if (c == '\t') line += ' ';
      else if (u >= 0x20 && u != 0x7F) line += c;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    // Blank lines are skipped until the first line with text; later ones are kept as spacing, and
    // those at the end are popped after the loop.
    if (!line.empty() || !lines.empty()) lines.push_back(std::move(line));
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

void show_release_notes(const std::string& data_dir) {
  std::FILE* file = plat::open_file(core::join_path(data_dir, RELEASE_NOTES_NAME), "rb").value_or(nullptr);
  if (!file) return;
  std::string text(RELEASE_NOTES_LIMIT, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), file));
  std::fclose(file);
  std::vector<std::string> lines = release_notes_lines(text);
  if (lines.empty()) return;
  core::log_line("\nRelease notes:", core::FeedColor::Notice);
  std::string shown;
  for (const std::string& line : lines) {
    core::log_line("  " + line, core::FeedColor::Muted);
    shown += line + "\n";
  }
  core::set_release_notes(shown);
}

}  // namespace engine
