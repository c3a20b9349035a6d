#pragma once
#include <cstddef>
#include <memory>
#include <string>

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

// Empty when the file cannot be opened. Reads 1 MiB at a time and stops after a
// chunk once cancel_requested is set.
std::string md5_file(const std::string& path);

}  // namespace plat
