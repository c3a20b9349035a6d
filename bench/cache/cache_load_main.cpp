// Times load_md5_cache on a cache of N entries (default 100,000) against reading the same
// file whole with fread, the speed a load cannot beat:
//
//   fnh_cache_load [ENTRIES [REPEATS]]
//
// The cache is written into a fresh folder under the system's temporary folder, in the
// form and order the updater saves it, and loaded into an empty cache as at the start of
// the program; the best and the median of REPEATS loads are shown.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/options.h"
#include "engine/md5_cache.h"
#include "plat/files.h"

namespace {

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct Figures {
  double best = 0, median = 0;
};

template <typename F, typename S>
Figures time_runs(int repeats, F run, S setup) {
  std::vector<double> times;
  for (int i = 0; i < repeats; ++i) {
    setup();
    auto start = std::chrono::steady_clock::now();
    run();
    times.push_back(ms_since(start));
  }
  std::sort(times.begin(), times.end());
  return {times.front(), times[times.size() / 2]};
}

}  // namespace

int main(int argc, char** argv) {
  const size_t entries = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 7;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "fnh_cache_load_bench";
  std::filesystem::create_directories(dir);
  const std::string data_dir = dir.string();
  engine::Md5Cache cache;
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    char key[96];
    for (size_t i = 0; i < entries; ++i) {
      std::snprintf(key, sizeof key, "dat/maps/region%03zu/tile%07zu.pck", i / 1000, i);
      cache.entries[key] = engine::Md5CacheEntry{1000 + i, 133000000000000000ULL + i * 7, std::string(32, 'a' + i % 6)};
    }
    cache.dirty = true;
  }
  engine::save_md5_cache(cache, data_dir);
  const std::string path = engine::md5_cache_path(data_dir);
  const double megabytes = static_cast<double>(std::filesystem::file_size(path)) / 1048576.0;

  const Figures read = time_runs(repeats, [&] {
    std::FILE* file = plat::open_file(path, "rb").value();
    std::vector<char> block(1 << 20);
    size_t total = 0, n;
    while ((n = std::fread(block.data(), 1, block.size(), file)) > 0) total += n;
    std::fclose(file);
    if (total == 0) std::abort();
  }, [] {});
  // As at the start of the program: into an empty cache, freeing nothing.
  const Figures load = time_runs(repeats, [&] { engine::load_md5_cache(cache, data_dir); }, [&] {
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.entries.clear();
  });
  if (cache.entries.size() != entries) {
    std::fprintf(stderr, "loaded %zu entries, expected %zu\n", cache.entries.size(), entries);
    return 1;
  }
  std::printf("%zu entries, %.1f MB: load best %.1f ms, median %.1f ms; fread of the file best %.1f ms, median %.1f ms\n",
              entries, megabytes, load.best, load.median, read.best, read.median);
  std::filesystem::remove_all(dir);
  return 0;
}
