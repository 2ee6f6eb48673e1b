// The benchmark scene: 10,000 quads of mixed sizes with premultiplied colours, the same for
// the soft GPU and for its peers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/thread.h"

namespace quon::gpu::bench {

inline constexpr uint32_t kWidth = 1920, kHeight = 1080, kQuads = 10000;

// A benchmark's thread counts: 1, and one per core the process may run on where that is more.
inline void thread_counts(benchmark::internal::Benchmark* b) {
  b->Arg(1);
  if (const unsigned cores = base::usable_cores(); cores > 1) b->Arg(cores);
}

struct Quad {
  float x, y, w, h;
  float r, g, b, a;
};

// Mostly small quads (labels, glyph-sized), some panels, a few large ones.
inline std::vector<Quad> quads() {
  std::vector<Quad> out;
  uint32_t seed = 1;
  auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  for (uint32_t i = 0; i < kQuads; ++i) {
    uint32_t kind = next() % 100;
    float size = kind < 70 ? 4 + next() % 28 : kind < 97 ? 32 + next() % 160 : 200 + next() % 500;
    float w = size + (next() % 100) / 100.0f, h = size * (0.5f + (next() % 100) / 100.0f);
    float x = float(next() % kWidth) - w / 2, y = float(next() % kHeight) - h / 2;
    float a = 0.25f + (next() % 75) / 100.0f;
    out.push_back({x, y, w, h, a * (next() % 256) / 255.0f, a * (next() % 256) / 255.0f,
                   a * (next() % 256) / 255.0f, a});
  }
  return out;
}

// Fragments the scene makes: each quad's area inside the target.
inline double fragments() {
  double total = 0;
  for (const Quad& q : quads()) {
    float x0 = std::max(q.x, 0.0f), x1 = std::min(q.x + q.w, float(kWidth));
    float y0 = std::max(q.y, 0.0f), y1 = std::min(q.y + q.h, float(kHeight));
    if (x1 > x0 && y1 > y0) total += double(x1 - x0) * (y1 - y0);
  }
  return total;
}

// A side of the comparison: `draw` draws one frame of the scene and waits for it, `read` reads
// the frame last drawn back as 8-bit sRGB RGBA, rows top first.
struct Side {
  std::function<void()> draw;
  std::function<std::vector<uint8_t>()> read;
};

// The soft GPU, and the peer (empty, with `error` set, when the peer cannot run here).
Side soft_gpu_frame(unsigned threads);
Side llvmpipe_frame(unsigned threads, std::string& error);

}  // namespace quon::gpu::bench
