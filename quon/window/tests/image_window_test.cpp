// A view shows an image from the image cache in a window on the simulated desktop: the first
// frame has nothing of it, and the worker's wake brings the frame that does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "base/file.h"
#include "base/testing/eventually.h"
#include "base/testing/temp_dir.h"
#include "base/write_all.h"
#include "os/cv/sim.h"
#include "os/sim/sim.h"
#include "os/window/sim.h"
#include "quon/gpu/testing/golden.h"
#include "quon/media/image_cache.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/testing/fixture.h"
#include "quon/window/event_loop.h"
#include "quon/window/host.h"
#include "quon/window/wake_event.h"

namespace quon::window {
namespace {

using namespace std::chrono_literals;
namespace sim = os::window::sim;

// 16 × 8: a blue left half and an orange right half, the top-right quarter transparent.
std::vector<uint8_t> picture_png() {
  gpu::testing::Image im{16, 8, std::vector<uint8_t>(16 * 8 * 4)};
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < 16; ++x) {
      uint8_t* p = &im.rgba[(y * 16 + x) * 4];
      const bool left = x < 8;
      p[0] = left ? 30 : 240;
      p[1] = left ? 80 : 130;
      p[2] = left ? 230 : 20;
      p[3] = x >= 12 && y < 4 ? 0 : 255;
    }
  }
  base::testing::TempDir dir;
  const std::string path = (dir / "p.png").string();
  EXPECT_TRUE(gpu::testing::write_png(path, im));
  const auto bytes = base::read_file(path);
  return {bytes->begin(), bytes->end()};
}

struct Shown {
  media::Image image;
};

El shown_view(const Shown& s, runtime::Cx&) {
  return el::row()
      .key("root")
      .size(200, 100)
      .bg({1, 1, 1, 1})
      .child(El().key("contain").size(100, 100).pixels_fit(s.image.pixels(),
                                                           uint8_t(element::Fit::Contain)))
      .child(El().key("cover").size(100, 100).pixels_fit(s.image.pixels(),
                                                         uint8_t(element::Fit::Cover)));
}

TEST(ImageWindow, TheWorkersWakeBringsTheFrameThatShowsTheImage) {
  os::sim::reset();
  os::cv::sim::set_stepped(true);
  sim::set_displays({sim::Display{.size = {1600, 1200}, .scale = 2}});
  const auto t0 = sim::now();
  for (auto t = 16'666'667ns; t < 300ms; t += 16'666'667ns)
    sim::run_at(t0 + t, [] { os::cv::sim::step(1); });

  // The PNG reaches the worker through a pipe, so the test says when its bytes arrive.
  base::testing::TempDir dir;
  const std::string fifo = (dir / "picture.png").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  auto loop = os::window::EventLoop::create({});
  ASSERT_TRUE(loop);
  std::atomic<int> wakes{0};
  const auto proxy = loop->proxy();
  media::ImageCache cache(
      [&wakes, proxy] {
        proxy.send(WakeEvent{wake::LiveChange{0}});
        ++wakes;
      },
      1);
  // Should the test stop early, the worker still waiting on the pipe is let go before the
  // cache joins it.
  struct Release {
    std::string fifo;
    ~Release() {
      const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) close(fd);
    }
  } release{fifo};
  media::ImageKey key{};
  key[0] = 70;
  runtime::Runtime<Shown> core(runtime::testing::shared_text(),
                               Shown{cache.request(key, media::image::Path{0, fifo})}, shown_view,
                               false, 200, 100, 2);

  std::vector<std::vector<uint8_t>> frames;
  WindowSettings settings;
  settings.key = "main";
  settings.requested_inner_size = {200, 100};
  settings.frame_tap = [&](const FrameEvent& e) {
    if (e.kind != FrameEvent::Kind::Presented) return;
    frames.push_back(sim::window(1)->frame);
    if (frames.size() != 1) return;
    // After the first frame: the bytes arrive, the worker decodes them and wakes the window.
    const std::vector<uint8_t> png = picture_png();
    const int fd = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(base::write_all(fd, {reinterpret_cast<const char*>(png.data()), png.size()}));
    close(fd);
    ASSERT_TRUE(core.state.image.wait().has_value());
    ASSERT_TRUE(base::testing::eventually([&] { return wakes.load() == 1; }));
  };
  window::Setup setup = [&](os::window::ActiveLoop&, const std::vector<os::window::Monitor>&) {
    AnyWindowSpec any;
    any.key = settings.key;
    any.make = [&](const LoopContext& cx, bool, size_t slot) -> std::unique_ptr<AnyHost> {
      EXPECT_EQ(slot, 0u);
      return std::make_unique<WindowHost>(settings, std::make_unique<CoreRuntime>(core), cx, slot,
                                          std::make_shared<SharedState>(),
                                          WindowHandle(settings.key));
    };
    return std::vector{any};
  };
  Windows windows(setup, std::nullopt, loop->proxy());
  loop->run(windows);

  ASSERT_EQ(frames.size(), 2u);
  const auto w = sim::window(1);
  ASSERT_EQ(w->frame_size.width, 400u);
  // The first frame is the white box alone; the second shows the image contained and covered.
  EXPECT_EQ(std::count(frames[0].begin(), frames[0].end(), 255), std::ptrdiff_t(frames[0].size()));
  gpu::testing::expect_golden({w->frame_size.width, w->frame_size.height, frames[1]},
                              std::string(VORLANE_SOURCE_DIR) + "/quon/window/tests/goldens",
                              "cached_image");
  os::sim::reset();
}

}  // namespace
}  // namespace quon::window
