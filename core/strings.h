#pragma once
#include <string>

// printf-style formatting into a 2048-byte buffer; longer results keep their first 2047 bytes.
std::string string_printf(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
