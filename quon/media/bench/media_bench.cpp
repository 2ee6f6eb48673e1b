// The mip chain of a 4096² image beside ImageMagick's linear-light halving of it, and 64 PNG
// decodes through the image cache on one and on four workers.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "base/file.h"
#include "base/testing/temp_dir.h"
#include "quon/gpu/testing/png.h"
#include "quon/media/image.h"
#include "quon/media/image_cache.h"

namespace {

using namespace quon::media;

std::vector<uint8_t> pattern(uint32_t w, uint32_t h, uint32_t seed) {
  std::vector<uint8_t> out(size_t{w} * h * 4);
  uint32_t s = seed * 2654435761u + 1;
  for (size_t i = 0; i < out.size(); i += 4) {
    s = s * 1664525u + 1013904223u;
    out[i] = uint8_t(s >> 24);
    out[i + 1] = uint8_t(s >> 16);
    out[i + 2] = uint8_t(s >> 8);
    out[i + 3] = (i / 4) % 7 == 0 ? uint8_t(s) : 255;
  }
  return out;
}

void BM_MipChain4096(benchmark::State& state) {
  const std::vector<uint8_t> px = pattern(4096, 4096, 1);
  for (auto _ : state) {
    auto chain = image::build_mips(4096, 4096, px);
    benchmark::DoNotOptimize(chain);
  }
}
BENCHMARK(BM_MipChain4096)->Unit(benchmark::kMillisecond);

// The peer: ImageMagick halving the same pixels once in linear light with a box filter, from
// a raw file, process start and file reading included.
void BM_MagickLinearHalving4096(benchmark::State& state) {
  if (std::system("command -v convert >/dev/null 2>&1") != 0) {
    state.SkipWithError("ImageMagick's convert is the peer");
    return;
  }
  base::testing::TempDir dir;
  const std::string raw = (dir / "in.rgba").string();
  const std::vector<uint8_t> px = pattern(4096, 4096, 1);
  std::ofstream(raw, std::ios::binary)
      .write(reinterpret_cast<const char*>(px.data()), std::streamsize(px.size()));
  const std::string command =
      "convert -size 4096x4096 -depth 8 rgba:'" + raw +
      "' -colorspace RGB -filter Box -resize 50% -colorspace sRGB rgba:/dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("convert failed");
  }
}
BENCHMARK(BM_MagickLinearHalving4096)->Unit(benchmark::kMillisecond)->UseRealTime();

std::vector<std::vector<uint8_t>> pngs() {
  base::testing::TempDir dir;
  std::vector<std::vector<uint8_t>> out;
  for (uint32_t i = 0; i < 64; ++i) {
    quon::gpu::testing::Image im{256, 256, pattern(256, 256, i + 10)};
    const std::string path = (dir / ("p" + std::to_string(i) + ".png")).string();
    quon::gpu::testing::write_png(path, im);
    const auto bytes = base::read_file(path);
    out.emplace_back(bytes->begin(), bytes->end());
  }
  return out;
}

void BM_Decode64Pngs(benchmark::State& state) {
  static const std::vector<std::vector<uint8_t>> files = pngs();
  const unsigned workers = unsigned(state.range(0));
  for (auto _ : state) {
    ImageCache cache([] {}, workers);
    std::vector<Image> images;
    for (const auto& f : files)
      images.push_back(cache.request_encoded(f));
    for (const Image& im : images)
      benchmark::DoNotOptimize(im.wait());
  }
}
BENCHMARK(BM_Decode64Pngs)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
