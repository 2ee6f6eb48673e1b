// The frame writer's PNG pool: 120 frames of 1024 × 768 with 1 and with 4 workers, beside their
// peer, the same files written one after another on the calling thread; and unpadding a
// read-back frame beside a plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/testing/bench_smoke.h"
#include "base/testing/temp_dir.h"
#include "quon/render/offscreen.h"
#include "quon/tooling/record.h"

namespace quon::tooling::record {
namespace {

constexpr uint32_t kWidth = 1024, kHeight = 768;
// 120 frames; a smoke run writes a few.
const int kFrames = base::testing::bench_smoke() ? 4 : 120;

// A frame with gradients and a moving band, so that each compresses like a rendered one.
Frame frame(int i) {
  Frame f(size_t{kWidth} * kHeight * 4);
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      uint8_t* p = &f[(size_t{y} * kWidth + x) * 4];
      const bool band = (x + uint32_t(i) * 8) % 256 < 32;
      p[0] = uint8_t(x / 4);
      p[1] = uint8_t(y / 3);
      p[2] = band ? 255 : 40;
      p[3] = 255;
    }
  return f;
}

const std::vector<Frame>& frames() {
  static const std::vector<Frame> all = [] {
    std::vector<Frame> v;
    for (int i = 0; i < 8; ++i)
      v.push_back(frame(i));
    return v;
  }();
  return all;
}

void BM_PngPool(benchmark::State& state) {
  const base::testing::TempDir dir("record-bench-");
  const auto workers = unsigned(state.range(0));
  for (auto _ : state) {
    Writer w(kWidth, kHeight, workers);
    for (int i = 0; i < kFrames; ++i) {
      auto copy = frames()[size_t(i) % frames().size()];
      if (!w.png(dir / ("frame_" + std::to_string(i) + ".png"), std::move(copy)))
        state.SkipWithError("png");
    }
    if (!w.finish()) state.SkipWithError("finish");
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_PngPool)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The peer: the files written in turn on this thread.
void BM_PngInTurn(benchmark::State& state) {
  const base::testing::TempDir dir("record-bench-");
  for (auto _ : state) {
    for (int i = 0; i < kFrames; ++i) {
      auto copy = frames()[size_t(i) % frames().size()];
      if (!render::write_png(dir / ("frame_" + std::to_string(i) + ".png"), kWidth, kHeight, copy))
        state.SkipWithError("png");
    }
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_PngInTurn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A mapped frame with the 256-byte row alignment: 1000 pixels make 4000-byte rows in 4096.
constexpr uint32_t kOddWidth = 1000;
const uint32_t kPitch = render::Offscreen::pitch_for(kOddWidth);

void BM_Unpad(benchmark::State& state) {
  std::vector<std::byte> mapped(size_t{kPitch} * kHeight, std::byte{7});
  for (auto _ : state) {
    auto out = unpad(mapped, kOddWidth, kHeight, kPitch);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kOddWidth} * 4 * kHeight);
}
BENCHMARK(BM_Unpad);

// The peer: one copy of the tight frame's bytes into a new buffer.
void BM_PlainCopy(benchmark::State& state) {
  std::vector<uint8_t> tight(size_t{kOddWidth} * 4 * kHeight, 7);
  for (auto _ : state) {
    std::vector<uint8_t> out(tight.size());
    std::memcpy(out.data(), tight.data(), tight.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(tight.size()));
}
BENCHMARK(BM_PlainCopy);

}  // namespace
}  // namespace quon::tooling::record
