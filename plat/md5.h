#pragma once
// MD5: the digest object and the digest of a file.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/stop_token.h"
#include "plat/error.h"

namespace plat {

struct Md5Impl;

// One digest per object; owned by one thread.
struct Md5 {
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  void update(const void* data, size_t length);
  // Lower-case hex; thirty-two zeros when no hash could be made.
  std::string finish_hex();

  std::unique_ptr<Md5Impl> impl;
  bool ok = false;
};

// The 16 digest bytes as 32 lower-case hex characters.
std::string digest_hex(const unsigned char* digest);

// The file's digest as digest_hex gives it. Fails when the file cannot be opened or a
// read fails (a folder, a disk error): a digest of what was read before would pass for
// the file's. Reads 1 MiB at a time and stops after a chunk once stop is requested (the
// digest then covers part of the file). hashed, when given, grows by every byte read.
Result<std::string> md5_file(const std::string& path, core::StopToken stop, std::atomic<uint64_t>* hashed = nullptr);

}  // namespace plat
