#pragma once
// The Windows command line of a program and its arguments, written once for every caller.
#include <string>
#include <vector>

namespace plat {

// One argument in double quotes, read back whole by the standard argument splitter
// (CommandLineToArgvW, the C runtime's): backslashes before a quote (a drive root such as
// Q:\ ends in one) are doubled and the quote itself escaped.
std::wstring quoted_argument(const std::wstring& arg);

// exe in double quotes (a program name is read up to the next quote, without escapes, and
// holds none), then each argument quoted, separated by spaces.
std::wstring command_line(const std::string& exe, const std::vector<std::string>& args);

}  // namespace plat
