#pragma once
#include <string>

// mingw's GCC checks "printf" formats against the Microsoft runtime's rules; the
// formatting here follows the C standard's, which GCC calls gnu_printf and clang printf.
#if defined(__clang__)
#define FNH_PRINTF_FORMAT(fmt, first) __attribute__((format(printf, fmt, first)))
#else
#define FNH_PRINTF_FORMAT(fmt, first) __attribute__((format(gnu_printf, fmt, first)))
#endif

// printf-style formatting into a 2048-byte buffer; longer results keep their first 2047 bytes.
std::string string_printf(const char* format, ...) FNH_PRINTF_FORMAT(1, 2);
