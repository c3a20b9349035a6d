#pragma once
// The studio's release notes: a short UTF-8 text that fnh-publish publishes as the data
// file dat/release-notes.txt, so that the file list, its checksums and the signed release
// cover it like any other file (an updater that knows nothing of notes simply installs
// it). A run that installed new notes shows them in the feed and reports them.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

inline constexpr const char* RELEASE_NOTES_NAME = "release-notes.txt";
// Notes are a few lines for players; more is not read.
inline constexpr size_t RELEASE_NOTES_LIMIT = 16 * 1024;

// Why a text cannot be published as release notes; empty when it can.
std::string release_notes_refusal(std::string_view text);

// The feed's lines of a notes text: without a byte order mark, CR or other control
// characters (a tab becomes a blank), blank lines at either end dropped, at most
// RELEASE_NOTES_LIMIT bytes read.
std::vector<std::string> release_notes_lines(std::string_view text);

// After a run that installed the notes file: its lines in the feed under "Release notes:"
// and the text in the shared state for whoever reports the run. Nothing when the file
// cannot be read or holds no line.
void show_release_notes(const std::string& data_dir);

}  // namespace engine
