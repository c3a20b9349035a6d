#include <cstdio>
#include <vector>

#include "plat/files.h"
#include "plat/md5.h"
#include "plat/sha256.h"

namespace plat {

std::string bytes_hex(const unsigned char* bytes, size_t count) {
  static const char DIGITS[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    hex += DIGITS[bytes[i] >> 4];
    hex += DIGITS[bytes[i] & 15];
  }
  return hex;
}

bool file_digests(const std::string& path, FileDigests& out, core::StopToken stop) {
  Result<std::FILE*> opened = open_file(path, "rb");
  if (!opened) return false;
  std::FILE* file = *opened;
  Md5 md5;
  Sha256 sha;
  std::vector<unsigned char> buffer(1048576);
  out.size = 0;
  size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0 && !stop.stop_requested()) {
    md5.update(buffer.data(), n);
    sha.update(buffer.data(), n);
    out.size += n;
  }
  bool whole = !std::ferror(file) && !stop.stop_requested();
  std::fclose(file);
  out.md5 = md5.finish_hex();
  out.sha256 = sha.finish_hex();
  return whole;
}

}  // namespace plat
