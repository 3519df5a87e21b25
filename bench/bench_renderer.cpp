// The renderer's work per frame for the viewer's changes: each step of the
// viewer scenes rendered from the one before it, in 24-bit colour.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/scene_frame.h"
#include "bench/viewer_scenes.h"
#include "platform/terminal/renderer.h"

namespace {

using kv::bench::ToFrame;

// Renders step `index` of the scenes over the step before it, again and again.
void BM_ViewerStep(benchmark::State& state) {
  const auto steps = kv::bench::ViewerSteps();
  const auto index = static_cast<std::size_t>(state.range(0));
  constexpr kv::ColourMode kMode = kv::ColourMode::kTrueColour;
  const kv::Frame before = ToFrame(steps[index - 1].screen, kMode);
  const kv::Frame after = ToFrame(steps[index].screen, kMode);
  const kv::RendererCaps caps{kMode, true, true, true, true};
  kv::Renderer renderer(caps);
  std::string out;
  renderer.Render(before, 80, out, 25);
  std::size_t bytes = 0;
  for (auto _ : state) {
    out.clear();
    renderer.Render(after, 80, out, 25);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
    state.PauseTiming();
    out.clear();
    renderer.Render(before, 80, out, 25);
    state.ResumeTiming();
  }
  state.SetLabel(steps[index].name + ", " + std::to_string(bytes) + " bytes");
}
BENCHMARK(BM_ViewerStep)->DenseRange(1, 4);

// A whole frame drawn on a cleared terminal.
void BM_FullRedraw(benchmark::State& state) {
  const auto steps = kv::bench::ViewerSteps();
  const kv::Frame frame = ToFrame(steps[0].screen, kv::ColourMode::kTrueColour);
  kv::Renderer renderer({kv::ColourMode::kTrueColour, true, true, true, true});
  std::string out;
  for (auto _ : state) {
    renderer.Invalidate();
    out.clear();
    renderer.Render(frame, 80, out, 25);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_FullRedraw);

}  // namespace

BENCHMARK_MAIN();
