#pragma once
// Checks on an installed game folder shared by the whole-run and the kill tests.
#include <cstddef>
#include <cstdint>
#include <string>

std::string md5_hex(const std::string& bytes);
// Bytes that differ from one seed to another.
std::string pattern(size_t size, uint32_t seed);
// Every MD5 cache line whose size and write time still match its file must name that
// file's true digest, or later runs would trust a wrong file for ever.
void expect_cache_vouches_truly(const std::string& game_dir);
