// paint_window of a busy window with a long feed, at the scales of common displays.
#include <benchmark/benchmark.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/shared_state.h"
#include "ui/controls.h"
#include "ui/layout.h"
#include "ui/paint.h"
#include "ui/skin.h"
#include "ui/ui_platform.h"
#include "ui/ui_state.h"

namespace {

void fill_state() {
  std::lock_guard<std::mutex> lock(core::state_mutex);
  core::shared_state.status = "Downloading 3 of 17 files...";
  core::shared_state.detail = "412.6 / 980.2 MB  -  8.4 MB/s  -  1 min 08 s left";
  core::shared_state.progress = 42;
  core::shared_state.running = true;
  core::shared_state.feed.clear();
  for (int i = 0; i < 500; ++i) {
    core::shared_state.feed.push_back({"  data/levels/region_" + std::to_string(i) + "/terrain_chunk.pak  downloaded (4.2 MB)",
                                 i % 5 == 0 ? core::FeedColor::Notice : core::FeedColor::Good});
  }
}

// first_paint: without the cached static layer, as after a skin load.
void BM_PaintWindow(benchmark::State& state, bool first_paint) {
  const double scale = static_cast<double>(state.range(0)) / 100.0;
  ui::init_imaging();
  ui::UiState ui;
  ui::load_skin(ui.skin, scale);
  fill_state();
  ui.hover = ui::CloseBox;
  ui.pressed = ui::NoTarget;
  ui.feed_scroll = 40;
  const ui::WindowSize size = ui::window_size(ui.skin.scale);
  const ui::Surface s = ui::presentation_surface(size.width, size.height);
  for (auto _ : state) {
    if (first_paint) ++ui.skin.generation;
    ui::paint_window(ui, s.pixels, s.width, s.height);
    benchmark::DoNotOptimize(s.pixels[0]);
  }
  state.SetLabel(std::to_string(size.width) + "x" + std::to_string(size.height));
}

}  // namespace

BENCHMARK_CAPTURE(BM_PaintWindow, repaint, false)->Arg(100)->Arg(150)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PaintWindow, first_paint, true)->Arg(100)->Arg(150)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
