// A two-window desktop run, frame by frame: a main window and a heads-up panel that places
// itself, script input, the window-state log and the frames read back for their outputs, the
// only frames composed.
#include "quon/window/desktop/session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "quon/gpu/builtin.h"
#include "quon/window/desktop/tests/fake_window.h"
#include "quon/window/desktop/tests/written.h"

namespace quon::window::desktop {
namespace {

using testing::FakeWindow;
using K = ScriptEvent::Kind;

// A panel that applies placement requests when the desk steps it, as overlays do.
class PlacingWindow : public FakeWindow {
 public:
  using FakeWindow::FakeWindow;
  struct Request {
    double at;
    PlacementRequest request;
  };
  std::vector<Request> requests_{};
  std::FILE* out_ = nullptr;

  Front step(const VirtualDesktop& desktop, double t) override {
    if (!requests_.empty() && requests_.front().at <= t) {
      PlacedWindow p{key_, frame_, std::nullopt, std::nullopt};
      place_window(p, desktop, requests_.front().request, t, out_);
      frame_ = p.frame;
      requests_.erase(requests_.begin());
    }
    return {};
  }
};

TEST(Session, TwoWindowRunComposesPlacedWindowsAndReadsBackTheAskedFrames) {
  auto adapter = gpu::builtin::create_instance({2}).request_adapter();
  ASSERT_TRUE(adapter);
  auto [device, queue] = *adapter->request_device();
  const auto backdrop = std::filesystem::path(::testing::TempDir()) / "session_backdrop.png";
  std::vector<uint8_t> grey(8 * 5 * 4, 128);
  ASSERT_TRUE(render::write_png(backdrop, 8, 5, grey));
  const float scale = 1;
  auto compositor = Compositor::create(device, queue, 160, 100, backdrop);
  ASSERT_TRUE(compositor) << compositor.error();
  auto output =
      render::Offscreen::with_format(device, 160, 100, gpu::TextureFormat::Rgba8UnormSrgb);
  ASSERT_TRUE(output);

  FakeWindow main{"main", {10, 10, 80, 50}};
  main.fill_ = {0.9f, 0.9f, 0.9f, 1};
  main.radius_ = 8;
  PlacingWindow hud{"hud", {0, 0, 40, 16}};
  hud.floating_ = true;
  hud.shadow_ = false;
  hud.fill_ = {1, 0, 0, 1};
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> placed(std::tmpfile(), std::fclose);
  hud.out_ = placed.get();
  using overlay::OverlayRect;
  hud.requests_ = {
      {0,
       {std::nullopt, OverlayRect{OverlayRect::Kind::Aligned, overlay::HAlign::End, true, 6, 6}}},
      {3.0 / 60,
       {std::nullopt,
        OverlayRect{OverlayRect::Kind::At, overlay::HAlign::Start, false, 4, 70, 40, 16}}}};

  SessionSetup setup;
  setup.windows = {&main, &hud};
  setup.desktop = {std::nullopt, {{0, 0, 160, 100, scale, 1, true}}};
  setup.scale = scale;
  setup.plan = {0, 7, 2, true, false, 7, true, false};
  ScriptEvent press;
  press.kind = K::Press;
  press.target = Point{20, 20};
  ScriptEvent blur;
  blur.kind = K::Focus;
  blur.focus = false;
  blur.time = 4.0 / 60;
  setup.events = {press, blur};
  Session session(std::move(setup), device, queue, *compositor, *output);
  session.preroll();
  EXPECT_EQ(main.advanced_, (std::vector<double>{0}));

  std::vector<ReadFrame> frames;
  for (uint64_t i = 0; i <= 7; ++i) {
    auto got = session.frame(i);
    ASSERT_TRUE(got) << got.error();
    for (auto& f : *got)
      frames.push_back(std::move(f));
  }
  for (auto& f : session.finish())
    frames.push_back(std::move(f));

  std::vector<Shot> read;
  for (const auto& f : frames)
    read.push_back(f.shot);
  EXPECT_EQ(read, (std::vector<Shot>{{0, true, false, false},
                                     {2, true, false, false},
                                     {4, true, false, false},
                                     {6, true, false, false},
                                     {7, false, false, true}}));
  EXPECT_EQ(testing::read_all(placed.get()),
            "quon-placed {\"display\":1,\"frame\":[114.0,78.0,40.0,16.0],\"t\":0.0,"
            "\"window\":\"hud\"}\n"
            "quon-placed {\"display\":1,\"frame\":[4.0,70.0,40.0,16.0],\"t\":0.05,"
            "\"window\":\"hud\"}\n");

  // The panel is where its lines say: frame 2 at the first placement, frame 4 at the second.
  const auto pixel = [](const ReadFrame& f, uint32_t x, uint32_t y) {
    const uint8_t* p = &f.pixels[(size_t{y} * 160 + x) * 4];
    return std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]};
  };
  const std::array<uint8_t, 4> red{255, 0, 0, 255};
  EXPECT_EQ(pixel(frames[1], 114, 78), red);
  EXPECT_EQ(pixel(frames[1], 153, 93), red);
  EXPECT_NE(pixel(frames[1], 113, 78), red);
  EXPECT_NE(pixel(frames[1], 154, 93), red);
  EXPECT_EQ(pixel(frames[2], 4, 70), red);
  EXPECT_NE(pixel(frames[2], 114, 78), red);

  // The press at time zero made the main window key; the focus event took the desk's focus.
  std::vector<std::string> log;
  for (const auto& s : session.log().entries)
    log.push_back(fmt::format("{} {:.4f} {},{} {}{}", s.key, s.t, s.x, s.y, s.visible ? "v" : "-",
                              s.focused ? "f" : "-"));
  EXPECT_EQ(log, (std::vector<std::string>{"main 0.0000 10,10 vf", "hud 0.0000 114,78 v-",
                                           "hud 0.0500 4,70 v-", "main 0.0667 10,10 v-"}));
  EXPECT_EQ(main.advanced_.size(), 9u);  // the pre-roll and eight frames
  // Only the five frames read back were composed, and their windows drawn.
  EXPECT_EQ(main.renders_, 5);
  EXPECT_EQ(hud.renders_, 5);
  EXPECT_EQ(main.advanced_[1], 0);
  EXPECT_DOUBLE_EQ(main.advanced_[2], 1.0 / 60);
}

}  // namespace
}  // namespace quon::window::desktop
