#pragma once
// The fuzz targets' check of a parser's promises.
#include <cstdio>
#include <cstdlib>

// A broken promise of the parser under test: libFuzzer keeps the input that led here.
inline void require(bool holds, const char* promise) {
  if (holds) return;
  std::fprintf(stderr, "broken promise: %s\n", promise);
  std::abort();
}
