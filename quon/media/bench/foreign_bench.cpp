// Decoding Opus speech of 1 and 10 minutes to a WAV beside opusdec doing the same in the same
// run (its process start included), with the peak resident memory each decode added; one
// headless 1080p frame decoded and copied into a native surface; and one frame of real-time
// playback copied from the player as '420v', beside ffmpeg decoding the clip to NV12.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "base/testing/bench_smoke.h"
#include "base/testing/temp_dir.h"
#include "os/cv/sim.h"
#include "quon/media/foreign.h"
#include "quon/media/video.h"

namespace {

using namespace quon::media;

// Speech looped to `minutes` and encoded once per process by opusenc.
const std::string& opus_file(int minutes) {
  static base::testing::TempDir dir("vorlane-opus-bench-");
  static std::string files[11];
  std::string& f = files[minutes];
  if (f.empty()) {
    const std::string d = dir.path().string();
    f = d + "/speech" + std::to_string(minutes) + ".opus";
    const std::string cmd =
        "espeak-ng -w " + d +
        "/s.wav 'The quick brown fox jumps over the lazy dog.' && "
        "sox " +
        d + "/s.wav -r 48000 " + d + "/s48.wav repeat " + std::to_string(minutes * 25) +
        " trim 0 " + std::to_string(minutes * 60) + " && opusenc --quiet " + d + "/s48.wav " + f;
    if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0) f.clear();
  }
  return f;
}

std::vector<uint8_t> read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

long peak_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void BM_ForeignOpus(benchmark::State& state) {
  const std::string& file = opus_file(int(state.range(0)));
  if (file.empty()) {
    state.SkipWithError("espeak-ng, sox and opusenc make the input");
    return;
  }
  const std::vector<uint8_t> bytes = read(file);
  const long before = peak_kib();
  for (auto _ : state) {
    auto wav = video::foreign::decode(bytes);
    if (!wav) state.SkipWithError(wav.error().c_str());
    benchmark::DoNotOptimize(wav);
  }
  state.counters["peak_added_kib"] = double(peak_kib() - before);
}
// 1 and 10 minutes three times each; a smoke run decodes the minute once.
void opus_lengths(benchmark::internal::Benchmark* b) {
  const bool smoke = base::testing::bench_smoke();
  b->Arg(1);
  if (!smoke) b->Arg(10);
  b->Unit(benchmark::kMillisecond)->Iterations(smoke ? 1 : 3);
}
BENCHMARK(BM_ForeignOpus)->Apply(opus_lengths);

// The peer: opusdec writing the same file to a WAV at 48 kHz.
void BM_OpusdecPeer(benchmark::State& state) {
  const std::string& file = opus_file(int(state.range(0)));
  if (file.empty()) {
    state.SkipWithError("espeak-ng, sox and opusenc make the input");
    return;
  }
  const std::string cmd = "opusdec --quiet --rate 48000 " + file + " " + file + ".wav";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("opusdec failed");
}
BENCHMARK(BM_OpusdecPeer)->Apply(opus_lengths);

// A 4 s, 30 fps 1080p testsrc clip made by ffmpeg once per process; empty when that failed.
const std::string& hd_clip() {
  static base::testing::TempDir dir("vorlane-video-bench-");
  static const std::string clip = [] {
    const std::string c = (dir / "hd.mp4").string();
    const bool made = std::system(("/usr/bin/ffmpeg -v error -y -f lavfi -i testsrc=size=1920x1080:"
                                   "rate=30:duration=4 -pix_fmt yuv420p -c:v libx264 -g 30 " +
                                   c + " >/dev/null 2>&1")
                                      .c_str()) == 0;
    return made ? c : std::string();
  }();
  return clip;
}

// One new 1080p frame per iteration, decoded on the painting thread and pushed to the surface.
void BM_Headless1080pFrame(benchmark::State& state) {
  const std::string& clip = hd_clip();
  if (clip.empty()) {
    state.SkipWithError("ffmpeg makes the clip");
    return;
  }
  const video::VideoRef v = video::make(MediaSource::file(clip));
  auto surface = std::make_shared<NativeSurfaceState>(v);
  double t = 0;
  for (auto _ : state) {
    video::seek(*v, t);
    video::pull_frame(*v, *surface, video::PaintClock{0.0}, nullptr);
    t = t + 1.0 / 30 < 3.9 ? t + 1.0 / 30 : 0;
  }
}
BENCHMARK(BM_Headless1080pFrame)->Unit(benchmark::kMillisecond);

// Real-time playback of the same clip, looping: each iteration moves the host clock by one frame
// and a paint's pull copies the player's new picture as '420v' into the surface.
void BM_Live1080pFrame(benchmark::State& state) {
  const std::string& clip = hd_clip();
  if (clip.empty()) {
    state.SkipWithError("ffmpeg makes the clip");
    return;
  }
  os::cv::sim::set_stepped(true);
  const video::VideoRef v = video::make(MediaSource::file(clip));
  auto surface = std::make_shared<NativeSurfaceState>(v);
  video::set_looping(*v, true);
  video::play(*v);
  uint64_t host = 1'000'000'000;
  for (auto _ : state) {
    host += 33'333'333;
    os::cv::sim::set_host_time(host);
    video::pull_frame(*v, *surface, video::PaintClock{std::chrono::steady_clock::now()}, nullptr);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  os::cv::sim::reset();
}
BENCHMARK(BM_Live1080pFrame)->Unit(benchmark::kMillisecond);

// The peer: ffmpeg decoding the whole clip (120 frames) to NV12, its process start included.
void BM_FfmpegNv12Peer(benchmark::State& state) {
  const std::string& clip = hd_clip();
  if (clip.empty()) {
    state.SkipWithError("ffmpeg makes the clip");
    return;
  }
  const std::string cmd =
      "/usr/bin/ffmpeg -v error -threads 1 -i " + clip + " -f rawvideo -pix_fmt nv12 -y /dev/null";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("ffmpeg failed");
  state.SetItemsProcessed(int64_t(state.iterations()) * 120);
}
BENCHMARK(BM_FfmpegNv12Peer)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(base::testing::bench_smoke() ? 1 : 5);

}  // namespace
