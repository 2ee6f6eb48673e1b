// The sampler over a runtime frame of 1,501 element records and 2,000 paint records, when
// its draws equal the last frame's (the grid is shared) and when they do not (rasterised), and
// the checker over a minute of 200 tracks at 60 fps.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "quon/motion_gate/check/check.h"
#include "quon/motion_gate/recording.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/runtime.h"
#include "quon/text/text_system.h"

namespace quon::motion_gate {
namespace gate_bench {
namespace {

struct Page {};

El page(const Page&, runtime::Cx&) {
  El list = el::col().key("list").w_full();
  for (int i = 0; i < 250; ++i)
    list = std::move(list).child(el::row()
                                     .key("row-" + std::to_string(i))
                                     .size(400, 4)
                                     .bg(Color{0.9f, 0.9f, 0.95f, 1})
                                     .border(Color{0.2f, 0.2f, 0.3f, 1}, 1)
                                     .rounded(2)
                                     .shadow(Color{0, 0, 0, 0.2f}, 1, 2)
                                     .child(el::row()
                                                .key("dot")
                                                .size(3, 3)
                                                .bg(Color{0.2f, 0.5f, 0.9f, 1})
                                                .shadow(Color{0, 0, 0, 0.2f}, 1, 2))
                                     .child(el::row().size(3, 3).bg(Color{0.9f, 0.5f, 0.2f, 1}))
                                     .child(el::row().size(3, 3).bg(Color{0.5f, 0.9f, 0.2f, 1}))
                                     .child(el::row().size(3, 3).bg(Color{0.5f, 0.2f, 0.9f, 1}))
                                     .child(el::row().size(3, 3).bg(Color{0.9f, 0.2f, 0.5f, 1})));
  return list;
}

void sampler_frame(benchmark::State& state, bool hit) {
  runtime::Runtime<Page> rt(
      std::make_unique<text::TextSystem>(std::span<const text::FontFile>{}, "Inter", "Inter",
                                         text::TextSystemOptions{.system_fallback = false}),
      Page{}, page, true, 1024, 1100, 2);
  for (int i = 0; i < 3; ++i)
    runtime::frame::run(rt, 0, 1.0 / 60);
  Sampler sampler{Recording(1024, 1100, 60)};
  for (auto _ : state) {
    if (!hit) sampler.last_grid.reset();
    sampler.frame(rt, false);
  }
  state.counters["instances"] = double(rt.paint_state.paint.size());
  state.counters["tracks"] = double(sampler.recording.tracks.size());
}

void BM_SamplerFrameHashHit(benchmark::State& state) {
  sampler_frame(state, true);
}
void BM_SamplerFrameHashMiss(benchmark::State& state) {
  sampler_frame(state, false);
}
BENCHMARK(BM_SamplerFrameHashHit)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SamplerFrameHashMiss)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_CheckMinute(benchmark::State& state) {
  Recording rec(800, 600, 60);
  rec.frames = 3600;
  for (int t = 0; t < 200; ++t) {
    check::Track track;
    track.name = "app/list/row-" + std::to_string(t);
    for (uint64_t f = 0; f < rec.frames; ++f) {
      check::Snap s;
      const float x = 100 * std::sin(float(f) * 0.01f + float(t));
      s.rect = {x, float(t) * 3, 200, 3};
      s.visible = s.rect;
      s.phase = t % 2 ? std::fmod(float(f) / 60, 1.0f) : NAN;
      s.flags = check::SHOWS;
      track.samples.emplace_back(f, s);
      track.paints.emplace_back(check::paint::Paint{});
    }
    rec.index.emplace(track.name, rec.tracks.size());
    rec.tracks.push_back(std::move(track));
  }
  rec.commit_log.resize(rec.frames);
  rec.instant.resize(rec.frames);
  for (auto _ : state)
    benchmark::DoNotOptimize(check::check(rec));
}
BENCHMARK(BM_CheckMinute)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace gate_bench
}  // namespace quon::motion_gate
