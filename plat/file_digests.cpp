/*
 * Reads a file once, in blocks of up to 1 MiB, and feeds each block to both digests, so MD5,
 * SHA-256 and size describe the same bytes. A read error or a stop yields an error, never partial
 * digests. The hex helper writes the high half of a byte first: 0xA7 becomes "a7".
 */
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

Result<FileDigests> file_digests(const std::string& path, core::StopToken stop) {
  Result<std::FILE*> opened = open_file(path, "rb");
  if (!opened) return opened.error();
  std::FILE* file = *opened;
  Md5 md5;
  Sha256 sha;
  std::vector<unsigned char> buffer(1048576);
  FileDigests out;
  size_t n = 0;
  // The loop ends at the file's end, on a read error or on a stop; the tests after it tell these
  // apart.
  while ((n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0 && !stop.stop_requested()) {
    md5.update(buffer.data(), n);
    sha.update(buffer.data(), n);
    out.size += n;
  }
  // Asked before the close, which may leave a number of its own.
  const bool failed = std::ferror(file) != 0;
  const Error read_error = failed ? stream_error() : Error();
  std::fclose(file);
  if (failed) return read_error;
  if (stop.stop_requested()) return described_error("stopped before the end of the file");
  out.md5 = md5.finish_hex();
  out.sha256 = sha.finish_hex();
  return out;
}

}  // namespace plat
