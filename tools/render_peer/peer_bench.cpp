// The renderer on the soft GPU against llvmpipe drawing the same records, in one run: every
// iteration draws the frame on both, in alternating order, and the counters give both times
// and their ratio (ours over llvmpipe; below 1 is faster). The benchmark's own time is ours.
// Before timing, both frames are read back and compared.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "tools/render_peer/frame_check.h"
#include "tools/render_peer/gl_peer.h"
#include "tools/render_peer/ours.h"
#include "tools/render_peer/peer_bench.h"
#include "tools/render_peer/scenes.h"

namespace render_peer {
namespace {

Outcome g_outcome = Outcome::Ok;

void fail(benchmark::State& state, const std::string& why, bool unavailable = false) {
  if (unavailable) {
    if (g_outcome == Outcome::Ok) g_outcome = Outcome::Unavailable;
  } else {
    g_outcome = Outcome::Failed;
  }
  state.SkipWithError(why.c_str());
}

enum class SceneKind { TextWindow, Translucent, Small, MainWindow };

struct SceneId {
  SceneKind kind;
  Page page = Page::Home;
  float scale = 1;
  auto operator<=>(const SceneId&) const = default;
};

Scene& scene(SceneId id) {
  static std::map<SceneId, std::unique_ptr<Scene>> made;
  auto& s = made[id];
  if (!s) {
    switch (id.kind) {
      case SceneKind::TextWindow:
        s = text_window(1920, 1080);
        break;
      case SceneKind::Translucent:
        s = translucent(1920, 1080, 10000);
        break;
      case SceneKind::Small:
        s = text_window(400, 300);
        break;
      case SceneKind::MainWindow:
        s = main_window(id.page, id.scale);
        break;
    }
  }
  return *s;
}

// One soft GPU renderer per thread count, scene and format, kept for the run.
Ours& ours(unsigned threads, const Scene& s, bool srgb) {
  static std::map<std::tuple<unsigned, const Scene*, bool>, std::unique_ptr<Ours>> made;
  auto& o = made[{threads, &s, srgb}];
  if (!o) o = std::make_unique<Ours>(threads, s.width, s.height, srgb);
  return *o;
}

// llvmpipe's display is one per process: a peer of another thread count replaces it.
struct Loaded {
  std::unique_ptr<GlPeer> peer;
  const Scene* scene = nullptr;
  bool srgb = true;
};

GlPeer& peer(unsigned threads, Scene& s, bool srgb) {
  static Loaded loaded;
  // A peer whose last frame had no port is remade for another frame.
  const bool other = loaded.scene != &s || loaded.srgb != srgb;
  if (!loaded.peer || loaded.peer->threads() != threads ||
      (other && loaded.peer->opened() && !loaded.peer->error().empty())) {
    loaded.peer.reset();
    loaded.peer = std::make_unique<GlPeer>(threads);
    loaded.scene = nullptr;
  }
  if (loaded.peer->error().empty() && (loaded.scene != &s || loaded.srgb != srgb)) {
    // VORLANE_PEER_SKIP_KIND=<kind> leaves that kind out of llvmpipe's frame: a port that
    // draws less than the renderer, which the frame check has to catch.
    std::vector<quon::display::Instance> records = s.records;
    if (const char* skip = std::getenv("VORLANE_PEER_SKIP_KIND")) {
      const int kind = std::atoi(skip);
      std::erase_if(records, [&](const quon::display::Instance& r) { return r.kind() == kind; });
    }
    loaded.peer->load(records, s.atlas(), s.images(), s.width, s.height, srgb);
    loaded.scene = &s;
    loaded.srgb = srgb;
  }
  return *loaded.peer;
}

// With VORLANE_PEER_FRAMES set to a folder, both frames of every benchmark (ours alone where
// llvmpipe drew none) are written there as PNGs, to look at.
void write_frames(std::string name, const Scene& s, std::vector<uint8_t> a,
                  std::vector<uint8_t> b) {
  const char* folder = std::getenv("VORLANE_PEER_FRAMES");
  if (!folder) return;
  for (char& c : name)
    if (c == '/' || c == ':') c = '_';
  const std::filesystem::path dir(folder);
  for (auto [frame, side] : {std::pair{&a, "_ours.png"}, {&b, "_llvmpipe.png"}}) {
    if (frame->empty()) continue;
    for (size_t i = 0; i + 3 < frame->size(); i += 4)
      std::swap((*frame)[i], (*frame)[i + 2]);  // BGRA to RGBA
    (void)quon::render::write_png(dir / (name + side), s.width, s.height, *frame);
  }
}

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// The main window's records where llvmpipe has no port of them (blurred or turned layers,
// backdrop blur): ours alone, the reason in the label.
void run_alone(benchmark::State& state, const std::string& name, Scene& s, Ours& mine,
               const std::string& why) {
  double mine_s = 0;
  mine.draw(s.records, s.atlas(), s.images(), s.clear.data());
  write_frames(name, s, mine.read_bgra(), {});
  for (auto _ : state) {
    auto t0 = Clock::now();
    mine.draw(s.records, s.atlas(), s.images(), s.clear.data());
    const double spent = seconds(t0, Clock::now());
    mine_s += spent;
    state.SetIterationTime(spent);
  }
  using benchmark::Counter;
  state.counters["records"] = double(s.records.size());
  state.counters["ours_ms"] = Counter(mine_s * 1e3, Counter::kAvgIterations);
  state.SetLabel("llvmpipe: " + why);
}

void run(benchmark::State& state, std::string name, SceneId id, unsigned threads, bool srgb) {
  Scene& s = scene(id);
  Ours& mine = ours(threads, s, srgb);
  if (!mine.error().empty()) return fail(state, "soft GPU: " + mine.error());
  GlPeer& theirs = peer(threads, s, srgb);
  if (!theirs.error().empty()) {
    if (id.kind == SceneKind::MainWindow && theirs.opened())
      return run_alone(state, name, s, mine, theirs.error());
    return fail(state, "llvmpipe: " + theirs.error(), !theirs.opened());
  }

  mine.draw(s.records, s.atlas(), s.images(), s.clear.data());
  theirs.draw(s.clear.data());
  const std::vector<uint8_t> a = mine.read_bgra(), b = theirs.read_bgra();
  write_frames(name, s, a, b);
  const Difference d = compare(a, b, theirs.store_bounds(), s.width);
  state.counters["max_diff"] = d.most;
  state.counters["mean_diff"] = d.bias;
  if (d.beyond > 0) return fail(state, describe(d, "ours", "llvmpipe"));

  double mine_s = 0, theirs_s = 0;
  bool ours_first = true;
  for (auto _ : state) {
    auto t0 = Clock::now();
    if (ours_first) {
      mine.draw(s.records, s.atlas(), s.images(), s.clear.data());
      auto t1 = Clock::now();
      theirs.draw(s.clear.data());
      auto t2 = Clock::now();
      mine_s += seconds(t0, t1);
      theirs_s += seconds(t1, t2);
      state.SetIterationTime(seconds(t0, t1));
    } else {
      theirs.draw(s.clear.data());
      auto t1 = Clock::now();
      mine.draw(s.records, s.atlas(), s.images(), s.clear.data());
      auto t2 = Clock::now();
      theirs_s += seconds(t0, t1);
      mine_s += seconds(t1, t2);
      state.SetIterationTime(seconds(t1, t2));
    }
    ours_first = !ours_first;
  }
  // The unorm frame is also set against ours into sRGB, the two drawn in turn after the timed
  // iterations: a second soft GPU of the same threads drawing inside them took caches and cores
  // from the frames timed against llvmpipe (about 40 % on eight threads).
  double unorm_s = 0, reference_s = 0;
  if (!srgb) {
    Ours& reference = ours(threads, s, true);
    reference.draw(s.records, s.atlas(), s.images(), s.clear.data());
    for (int64_t i = 0; i < state.iterations(); ++i) {
      const auto t0 = Clock::now();
      mine.draw(s.records, s.atlas(), s.images(), s.clear.data());
      const auto t1 = Clock::now();
      reference.draw(s.records, s.atlas(), s.images(), s.clear.data());
      unorm_s += seconds(t0, t1);
      reference_s += seconds(t1, Clock::now());
    }
  }
  using benchmark::Counter;
  state.counters["records"] = double(s.records.size());
  state.counters["llvmpipe_draws"] = double(theirs.draws());
  state.counters["groups"] = double(theirs.groups());
  state.counters["ours_ms"] = Counter(mine_s * 1e3, Counter::kAvgIterations);
  state.counters["llvmpipe_ms"] = Counter(theirs_s * 1e3, Counter::kAvgIterations);
  state.counters["ours_over_llvmpipe"] = theirs_s > 0 ? mine_s / theirs_s : 0;
  if (!srgb) state.counters["unorm_over_srgb"] = reference_s > 0 ? unorm_s / reference_s : 0;
}

// The made-up scenes on one thread, then on eight; then the main window's pages on one and on
// four. llvmpipe's display is remade for another thread count, and after a frame it had no port
// of.
[[maybe_unused]] const bool registered = [] {
  benchmark::RegisterBenchmark("BM_SmallFrame", run, "BM_SmallFrame", SceneId{SceneKind::Small}, 1u,
                               true)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  for (unsigned threads : {1u, 8u}) {
    const std::string at = "/cores:" + std::to_string(threads);
    benchmark::RegisterBenchmark(("BM_TextWindow1080p" + at).c_str(), run,
                                 "BM_TextWindow1080p" + at, SceneId{SceneKind::TextWindow}, threads,
                                 true)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_Translucent10k1080p" + at).c_str(), run,
                                 "BM_Translucent10k1080p" + at, SceneId{SceneKind::Translucent},
                                 threads, true)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_TextWindowUnorm1080p" + at).c_str(), run,
                                 "BM_TextWindowUnorm1080p" + at, SceneId{SceneKind::TextWindow},
                                 threads, false)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  // The application's main window, every page, at its default size and at twice its pixels,
  // on one thread and on four.
  for (unsigned threads : {1u, 4u})
    for (Page page : {Page::Home, Page::Styles, Page::Dictionary})
      for (float scale : {1.0f, 2.0f}) {
        const std::string name = std::string("BM_MainWindow") + page_name(page) +
                                 (scale == 1 ? "1024x768" : "2048x1536") +
                                 "/cores:" + std::to_string(threads);
        benchmark::RegisterBenchmark(name.c_str(), run, name,
                                     SceneId{SceneKind::MainWindow, page, scale}, threads, true)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
      }
  return true;
}();

}  // namespace

Outcome outcome() {
  return g_outcome;
}

}  // namespace render_peer
