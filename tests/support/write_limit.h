#pragma once
// A limit on file writes, to make a full disk without one.
#include <cstdint>

// While it lives, writing a file of this process beyond `bytes` fails as on a full disk.
// active is false where the system offers no such limit.
struct WriteLimit {
  explicit WriteLimit(uint64_t bytes);
  ~WriteLimit();
  WriteLimit(const WriteLimit&) = delete;
  WriteLimit& operator=(const WriteLimit&) = delete;

  bool active = false;
  uint64_t previous = 0;
};
