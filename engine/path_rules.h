#pragma once
// The rules a listed path must meet before the updater writes it.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/names.h"

namespace engine {

// The longest folder or file name a list may hold, in UTF-16 units: a download writes
// name + ".tmp", and a name may have 255 units.
inline constexpr size_t LONGEST_LISTED_NAME = 251;

// Why the updater will not take a path from the file list, as a short phrase such as
// "contains \"..\""; empty when it takes the path. The path is a list line already
// trimmed of blanks. The file-list parser skips a refused line, and the publishing tool
// refuses to publish it, so both always agree on what a player's updater will fetch.
// Every folder and file name of a path is a name: no empty name, no ".", so that one
// file has one spelling.
// windows_names: the path must also be a file on Windows (no device names).
std::string listed_path_refusal(const std::string& path, bool windows_names = core::WINDOWS_NAMES);

// A folder or file name that Windows opens as a device whatever follows it: CON, PRN,
// AUX, NUL, COM0-9, LPT0-9 (also with a superscript 1, 2 or 3), CONIN$ and CONOUT$, in
// any letter case, with or without an extension, trailing dots or blanks.
bool windows_device_name(std::string_view name);

// The one answer to "do these two listed paths name the same file here": '/' and '\'
// alike, empty and "." folders dropped, and where names follow Windows rules, trailing
// dots and blanks of each name dropped and letter case folded as Windows folds it (each
// letter's simple uppercase mapping, plat/name_case.h; ASCII letters simply lowered).
// Equal keys name one file; every place that must not treat one file as two uses it.
std::string same_file_key(std::string_view path, bool windows_names = core::WINDOWS_NAMES);
// The same key built into key, whose buffer a caller keeps for the next path: a list of
// a hundred thousand lines makes one key per line without one allocation each.
void build_same_file_key(std::string_view path, std::string& key, bool windows_names = core::WINDOWS_NAMES);

}  // namespace engine
