// The pixel-region pass over a minute at 60 fps of a 1024 × 768 window (86 × 64 cells) when no
// cell changes (every frame its own grid, equal to the last: the scan compares every cell) and
// when a 5 × 5 patch snaps every second (each one analysed, masked and joined); and the
// painted-property and z-order rules over 500 tracks. A smoke run takes six seconds once.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

#include "base/testing/bench_smoke.h"
#include "quon/motion_gate/check/painted.h"
#include "quon/motion_gate/check/regions.h"

namespace quon::motion_gate {
namespace regions_bench {
namespace {

using check::Recording;

uint64_t frames() {
  return base::testing::bench_smoke() ? 360 : 3600;
}

// 40 rows of a list that sit still, each with its paint, over the window's left half.
void rows(Recording& rec) {
  for (int t = 0; t < 40; ++t) {
    check::Track track;
    track.name = "app/list/row-" + std::to_string(t);
    for (uint64_t f = 0; f < rec.frames; ++f) {
      check::Snap s;
      s.rect = s.visible = {0, float(t) * 19, 500, 18};
      s.flags = check::SHOWS;
      track.samples.emplace_back(f, s);
      check::paint::Paint p;
      p.fill = {0.9f, 0.9f, 0.95f, 1};
      p.z = uint32_t(t);
      track.paints.emplace_back(p);
    }
    rec.tracks.push_back(std::move(track));
  }
}

Recording window(bool changing) {
  Recording rec(1024, 768, 60);
  rec.frames = frames();
  rec.commit_log.resize(rec.frames);
  rec.instant.resize(rec.frames);
  rec.overlays.resize(rec.frames);
  check::raster::Grid base;
  base.cols = 86;
  base.rows = 64;
  base.cells.assign(base.cols * base.rows, {7000, -200, 300});
  check::raster::Grid patched = base;
  for (uint64_t r = 30; r < 35; ++r)
    for (uint64_t c = 60; c < 65; ++c)
      patched.cells[r * base.cols + c] = {2000, 900, -900};
  for (uint64_t f = 0; f < rec.frames; ++f) {
    const bool on = changing && (f / 60) % 2 == 1;
    rec.grids.push_back(std::make_shared<const check::raster::Grid>(on ? patched : base));
  }
  rows(rec);
  return rec;
}

void pixel_regions(benchmark::State& state, bool changing) {
  const Recording rec = window(changing);
  size_t found = 0;
  for (auto _ : state) {
    const auto out = check::regions::regions(rec, {}, {});
    found = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["findings"] = double(found);
}

void BM_PixelRegionsStill(benchmark::State& state) {
  pixel_regions(state, false);
}
void BM_PixelRegionsSnapEverySecond(benchmark::State& state) {
  pixel_regions(state, true);
}
BENCHMARK(BM_PixelRegionsStill)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(base::testing::bench_smoke() ? 1 : 3);
BENCHMARK(BM_PixelRegionsSnapEverySecond)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(base::testing::bench_smoke() ? 1 : 3);

// 500 tracks over the run, their fills gliding along a slow sine, every tenth stepping once,
// the cards overlapping in pairs.
void BM_Painted500Tracks(benchmark::State& state) {
  Recording rec(1024, 768, 60);
  rec.frames = base::testing::bench_smoke() ? 360 : 1200;
  rec.commit_log.resize(rec.frames);
  rec.instant.resize(rec.frames);
  for (int t = 0; t < 500; ++t) {
    check::Track track;
    track.name = "app/grid/card-" + std::to_string(t);
    for (uint64_t f = 0; f < rec.frames; ++f) {
      check::Snap s;
      s.rect = s.visible = {float(t % 20) * 50, float(t / 20) * 30, 60, 40};
      s.flags = check::SHOWS;
      track.samples.emplace_back(f, s);
      check::paint::Paint p;
      const float g = 0.5f + 0.3f * std::sin(float(f) * 0.02f + float(t));
      p.fill = {g, 0.4f, t % 10 == 0 && f >= rec.frames / 2 ? 0.9f : 0.2f, 1};
      p.radius = 4;
      p.z = uint32_t(t);
      track.paints.emplace_back(p);
    }
    rec.tracks.push_back(std::move(track));
  }
  size_t found = 0;
  for (auto _ : state) {
    const auto out = check::painted::painted(rec, {});
    found = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["candidates"] = double(found);
}
BENCHMARK(BM_Painted500Tracks)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(base::testing::bench_smoke() ? 1 : 3);

}  // namespace
}  // namespace regions_bench
}  // namespace quon::motion_gate
