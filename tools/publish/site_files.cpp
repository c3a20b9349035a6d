#include "tools/publish/site_files.h"

#include <cstdio>
#include <cstring>
#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

const size_t CHUNK = 1 << 20;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File open(const fs::path& path, const char* mode) { return File(std::fopen(path.c_str(), mode)); }

bool holds_bytes(const fs::path& path, const std::string& bytes) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) != bytes.size() || ec) return false;
  File in = open(path, "rb");
  if (!in) return false;
  std::string have(bytes.size(), '\0');
  return std::fread(have.data(), 1, have.size(), in.get()) == have.size() && have == bytes;
}

fs::path temp_name(SiteWriter& writer) {
  return writer.temp_dir / ("put-" + std::to_string(writer.next_temp++));
}

// Moves a complete temporary file over the target, creating the target's folders.
Put move_into_place(SiteWriter& writer, const fs::path& temp, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (!ec) fs::rename(temp, target, ec);
  if (ec) {
    writer.error = "cannot write " + target.string() + ": " + ec.message();
    fs::remove(temp, ec);
    return Put::Failed;
  }
  return Put::Written;
}

bool write_all(std::FILE* out, const void* data, size_t length) {
  return std::fwrite(data, 1, length, out) == length;
}

}  // namespace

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
    if (na < CHUNK) return std::ferror(fa.get()) == 0 && std::ferror(fb.get()) == 0;
  }
}

Put put_bytes(SiteWriter& writer, const fs::path& target, const std::string& bytes) {
  if (holds_bytes(target, bytes)) return Put::Same;
  fs::path temp = temp_name(writer);
  File out = open(temp, "wb");
  bool ok = out && write_all(out.get(), bytes.data(), bytes.size());
  ok = out && std::fclose(out.release()) == 0 && ok;
  if (!ok) {
    writer.error = "cannot write " + temp.string() + ": " + std::strerror(errno);
    std::error_code ec;
    fs::remove(temp, ec);
    return Put::Failed;
  }
  return move_into_place(writer, temp, target);
}

Put put_copy(SiteWriter& writer, const fs::path& target, const fs::path& source) {
  if (same_contents(source, target)) return Put::Same;
  fs::path temp = temp_name(writer);
  File in = open(source, "rb");
  if (!in) {
    writer.error = "cannot read " + source.string() + ": " + std::strerror(errno);
    return Put::Failed;
  }
  File out = open(temp, "wb");
  bool ok = static_cast<bool>(out);
  std::vector<char> buffer(CHUNK);
  while (ok) {
    size_t n = std::fread(buffer.data(), 1, CHUNK, in.get());
    ok = write_all(out.get(), buffer.data(), n);
    if (n < CHUNK) break;
  }
  ok = ok && std::ferror(in.get()) == 0;
  ok = out && std::fclose(out.release()) == 0 && ok;
  if (!ok) {
    writer.error = "cannot copy " + source.string() + " to " + temp.string();
    std::error_code ec;
    fs::remove(temp, ec);
    return Put::Failed;
  }
  return move_into_place(writer, temp, target);
}
