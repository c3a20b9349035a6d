/*
 * Reads, hashes, compares and stages files through stdio in chunks of 1 MiB. stage_copy and
 * stage_bytes write a staged file and hand it to finish_staged, which syncs and closes it, or
 * removes it after a failure; the rename into the site is left to the caller. check_source,
 * holds_bytes and same_contents only read.
 */
#include "tools/publish/site_files.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "plat/md5.h"

namespace publish {

namespace fs = std::filesystem;

namespace {

const size_t CHUNK = 1 << 20;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File open(const fs::path& path, const char* mode) { return File(std::fopen(path.c_str(), mode)); }

std::string errno_text() { return std::strerror(errno); }

// symlink_status does not follow links, so a link in the site does not count as a plain file even
// when its target would match. size is meaningful only when this returns true.
bool is_plain_file(const fs::path& path, uintmax_t& size) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return false;
  size = fs::file_size(path, ec);
  return !ec;
}

// This and cannot_read take the reason from errno, so they must be called right after the failing
// call.
Failure cannot_write(const fs::path& path) { return Failure{"cannot write " + path.string() + ": " + errno_text()}; }
Failure cannot_read(const fs::path& path) { return Failure{"cannot read " + path.string() + ": " + errno_text()}; }

// Closes a staged file, keeping the first failure; a failed stage leaves nothing behind.
// A staged file is on disk before it is renamed into place: a power cut after the rename
// must not leave the site a name without its bytes.
Result<void> finish_staged(File& out, const fs::path& staged, Result<void> written) {
  // The order matters: fflush hands the stdio buffer to the kernel, and only then can fdatasync
  // put those bytes on disk.
  if (out && written && (std::fflush(out.get()) != 0 || ::fdatasync(::fileno(out.get())) != 0))
    written = cannot_write(staged);
  // release() gives up ownership first, so that the File does not close the stream a second time.
  if (out && std::fclose(out.release()) != 0 && written) written = cannot_write(staged);
  if (!written) {
    std::error_code ec;
    fs::remove(staged, ec);
  }
  return written;
}

}  // namespace

SourceCheck check_source(const fs::path& source, const fs::path& site_copy) {
  SourceCheck check;
  File in = open(source, "rb");
  if (!in) {
    check.error = errno_text();
    return check;
  }
  // Only a copy of the same size is worth reading.
  uintmax_t site_size = 0;
  std::error_code ec;
  bool comparable = is_plain_file(site_copy, site_size) && site_size == fs::file_size(source, ec) && !ec;
  File site = comparable ? open(site_copy, "rb") : nullptr;
  bool same = static_cast<bool>(site);
  std::vector<char> buffer(CHUNK), theirs(CHUNK);
  plat::Md5 md5;
  uintmax_t total = 0;
  while (true) {
    size_t n = std::fread(buffer.data(), 1, CHUNK, in.get());
    if (std::ferror(in.get())) {
      check.error = errno_text();
      return check;
    }
    md5.update(buffer.data(), n);
    total += n;
    // After the first difference the site's copy is no longer read, but the loop goes on because
    // the MD5 needs the whole source. A source of exactly 1 MiB takes a second pass with n = 0,
    // which compares as equal and ends the loop.
    same = same && std::fread(theirs.data(), 1, n, site.get()) == n && std::memcmp(buffer.data(), theirs.data(), n) == 0;
    if (n < CHUNK) break;
  }
  check.md5 = md5.finish_hex();
  // The sizes were compared before reading; this catches a source that grew or shrank since then.
  check.same = same && total == site_size;
  return check;
}

Result<std::string> stage_copy(const fs::path& source, const fs::path& staged) {
  File in = open(source, "rb");
  if (!in) return cannot_read(source);
  File out = open(staged, "wb");
  if (!out) return cannot_write(staged);
  std::vector<char> buffer(CHUNK);
  plat::Md5 hash;
  Result<void> written;
  while (written) {
    size_t n = std::fread(buffer.data(), 1, CHUNK, in.get());
    if (std::ferror(in.get()))
      written = cannot_read(source);
    else if (std::fwrite(buffer.data(), 1, n, out.get()) != n || std::fflush(out.get()) != 0)
      written = cannot_write(staged);
    // Also runs after a failed write, without effect on the result: the error is returned instead
    // of the hash.
    hash.update(buffer.data(), n);
    if (n < CHUNK) break;
  }
  written = finish_staged(out, staged, written);
  if (!written) return written.error();
  return hash.finish_hex();
}

Result<void> stage_bytes(const fs::path& staged, const std::string& bytes) {
  File out = open(staged, "wb");
  bool ok = out && std::fwrite(bytes.data(), 1, bytes.size(), out.get()) == bytes.size() && std::fflush(out.get()) == 0;
  // cannot_write is evaluated before finish_staged runs, so it sees errno from the failed open or
  // write and not from the cleanup.
  return finish_staged(out, staged, ok ? Result<void>() : Result<void>(cannot_write(staged)));
}

bool holds_bytes(const fs::path& path, const std::string& bytes) {
  uintmax_t size = 0;
  if (!is_plain_file(path, size) || size != bytes.size()) return false;
  File in = open(path, "rb");
  if (!in) return false;
  std::string have(bytes.size(), '\0');
  return std::fread(have.data(), 1, have.size(), in.get()) == have.size() && have == bytes;
}

// Follows links, unlike holds_bytes: two links to equal files compare as equal.
bool same_contents(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (!fs::is_regular_file(a, ec) || !fs::is_regular_file(b, ec)) return false;
  uintmax_t size = fs::file_size(a, ec);
  if (ec || fs::file_size(b, ec) != size || ec) return false;
  File fa = open(a, "rb"), fb = open(b, "rb");
  if (!fa || !fb) return false;
  std::vector<char> ba(CHUNK), bb(CHUNK);
  while (true) {
    size_t na = std::fread(ba.data(), 1, CHUNK, fa.get());
    size_t nb = std::fread(bb.data(), 1, CHUNK, fb.get());
    if (na != nb || std::memcmp(ba.data(), bb.data(), na) != 0) return false;
    // A short read means the end of the file or an error, and equal chunks alone cannot tell
    // which, so both streams are asked.
    if (na < CHUNK) return std::ferror(fa.get()) == 0 && std::ferror(fb.get()) == 0;
  }
}

}  // namespace publish
