// parse_file_list of a large game's list: 100,000 lines (and 10,000 for scale), paths
// three folders deep as a studio's packer writes them, with CR LF line ends.
#include <benchmark/benchmark.h>

#include <string>

#include "core/options.h"
#include "core/strings.h"
#include "engine/file_list.h"

namespace {

std::string make_list(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i)
    text += core::string_printf("assets/region_%03d/chunk_%02d/terrain_%06d.pak\r\n", i / 1000, i / 100 % 10, i);
  return text;
}

void BM_ParseFileList(benchmark::State& state) {
  const std::string text = make_list(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::vector<engine::FileEntry> entries = engine::parse_file_list(text);
    benchmark::DoNotOptimize(entries.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_ParseFileList)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
