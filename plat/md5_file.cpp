/*
 * Hashes a file chunk by chunk through Md5 and spells the digest as hex.
 */
#include <cstdio>
#include <vector>

#include "plat/files.h"
#include "plat/md5.h"

namespace plat {

std::string digest_hex(const unsigned char* digest) {
  // Each snprintf writes two digits and a NUL, which the next pair overwrites; the last lands in
  // hex[32].
  char hex[33];
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return std::string(hex, 32);
}

Result<std::string> md5_file(const std::string& path, core::StopToken stop, std::atomic<uint64_t>* hashed) {
  Result<std::FILE*> opened = open_file(path, "rb");
  if (!opened) return opened.error();
  std::FILE* file = *opened;
  Md5 md5;
  std::vector<unsigned char> buffer(1048576);
  for (;;) {
    size_t n = std::fread(buffer.data(), 1, buffer.size(), file);
    // Zero means end of file or a failed read; ferror below tells them apart.
    if (n == 0) break;
    md5.update(buffer.data(), n);
    if (hashed) hashed->fetch_add(n);
    if (stop.stop_requested()) break;
  }
  if (std::ferror(file)) {
    // Asked before the close, which may leave a number of its own.
    Error failed = stream_error();
    std::fclose(file);
    return failed;
  }
  std::fclose(file);
  return md5.finish_hex();
}

}  // namespace plat
