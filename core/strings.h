#pragma once
// Text helpers: printf into a string, a byte-order mark dropped, long lines counted.
#include <string>
#include <string_view>

namespace core {

// mingw's GCC checks "printf" formats against the Microsoft runtime's rules; the
// formatting here follows the C standard's, which GCC calls gnu_printf and clang printf.
#if defined(__clang__)
#define FNH_PRINTF_FORMAT(fmt, first) __attribute__((format(printf, fmt, first)))
#else
#define FNH_PRINTF_FORMAT(fmt, first) __attribute__((format(gnu_printf, fmt, first)))
#endif

// printf-style formatting into a 2048-byte buffer; longer results keep their first 2047 bytes.
std::string string_printf(const char* format, ...) FNH_PRINTF_FORMAT(1, 2);

// The text without a leading UTF-8 byte-order mark, which editors on Windows put at
// the start of a text and which is no part of its first line.
std::string_view without_utf8_bom(std::string_view text);

// How many of the text's lines have at least `shortest` bytes, and how many bytes those
// lines hold beyond their first shortest - 1: what a parser of such lines reserves once
// instead of letting its tables grow through copies to twice what they need.
struct LongLines {
  size_t count = 0;
  size_t extra_bytes = 0;
};
LongLines count_long_lines(std::string_view text, size_t shortest);

}  // namespace core
