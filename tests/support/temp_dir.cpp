/*
 * Gives a test a folder of its own, with helpers to write and read whole files in it. The
 * constructor makes the folder and sets path, on which file() builds its names, and the destructor
 * deletes the tree. The file helpers report failure by their result, false or an empty string.
 */
#include "support/temp_dir.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <random>

#include "core/options.h"
#include "plat/files.h"

using namespace core;

namespace fs = std::filesystem;

TempDir::TempDir() {
  // Test processes run side by side: each one needs names of its own.
  static const unsigned long long process_tag = std::random_device{}() * 4294967296ULL + std::random_device{}();
  static std::atomic<int> counter{0};
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  // create_directory answers false for a folder that already exists, so a taken name is passed
  // over and the counter supplies the next.
  for (;;) {
    fs::path candidate = base / ("fnh_test_" + std::to_string(process_tag) + "_" + std::to_string(counter++));
    if (fs::create_directory(candidate, ec)) {
      path = candidate.string();
      break;
    }
  }
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(fs::path(path), ec);
}

std::string TempDir::file(const std::string& rel) const { return join_path(path, rel); }

bool write_file(const std::string& path, const std::string& bytes) {
  std::FILE* f = plat::open_file(path, "wb").value_or(nullptr);
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so that the file is closed even after a short write. Its result counts too,
  // since buffered bytes may fail only when flushed.
  return std::fclose(f) == 0 && ok;
}

// "a\r\n\nb" gives "a", "" and "b"; a line feed at the very end adds no empty line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::string read_file(const std::string& path) {
  std::FILE* f = plat::open_file(path, "rb").value_or(nullptr);
  if (!f) return std::string();
  std::string out;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  std::fclose(f);
  return out;
}
