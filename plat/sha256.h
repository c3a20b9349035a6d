#pragma once
// SHA-256: the digest object, and both digests of a file in one read.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/stop_token.h"
#include "plat/error.h"

namespace plat {

struct Sha256Impl;

// One SHA-256 digest per object; owned by one thread.
struct Sha256 {
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const void* data, size_t length);
  // 64 lower-case hex characters; sixty-four zeros when no hash could be made, which
  // matches no published digest.
  std::string finish_hex();

  std::unique_ptr<Sha256Impl> impl;
  bool ok = false;
};

// Bytes as lower-case hex, two characters each.
std::string bytes_hex(const unsigned char* bytes, size_t count);

// MD5 and SHA-256 of one file in a single read; fails when it cannot be opened or read
// whole (or stop was requested while reading).
struct FileDigests {
  uint64_t size = 0;
  std::string md5;
  std::string sha256;
};
Result<FileDigests> file_digests(const std::string& path, core::StopToken stop);

}  // namespace plat
