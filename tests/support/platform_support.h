#pragma once
// Test helpers the platforms provide: test programs, file times, held files, links.
#include <cstdint>
#include <memory>
#include <string>

// The full path of one of the small test programs (tests/support/programs).
std::string test_program(const std::string& name);

// Sets a file's last-write time to the given Unix seconds.
bool set_write_time(const std::string& path, int64_t unix_seconds);
bool make_read_only(const std::string& path);

// Holds a file open the way a running game does; on systems without mandatory
// sharing this blocks nothing.
struct HeldFile;
std::shared_ptr<HeldFile> hold_file(const std::string& path);
// Whether a file held by hold_file refuses to be replaced on this platform.
bool held_files_block_replacement();
// The system's number for a file that does not exist (ENOENT, ERROR_FILE_NOT_FOUND).
uint32_t missing_file_error();

// A symbolic link at link to target (a file or a folder); false where the system or
// its rights do not allow one.
bool make_symlink(const std::string& target, const std::string& link, bool folder = false);
// A second name for an existing file.
bool make_hard_link(const std::string& target, const std::string& link);
// The path itself is a link or reparse point (not followed).
bool is_link(const std::string& path);

// A network error's text as this platform shows it: "timed out [12002]" on Windows,
// "timed out" on Linux, which names no Windows numbers.
std::string coded(const std::string& text, int32_t code);
// The text of a connection refused on loopback: with the system's reason on Linux, with
// the number on Windows.
std::string refused_text();

// Points the updaters started afterwards at an HTTP proxy ("127.0.0.1:PORT") the way a
// player's system does, or (with an empty value) at none: on Linux the HTTPS_PROXY
// variable; on Windows the user's own proxy setting (Internet Settings), which WinHTTP's
// automatic proxy follows.
void use_system_proxy(const std::string& host_and_port);
