// The native background an application gives its window shows behind the window's transparent
// pixels on the simulated desktop, and a frame's opaque pixels cover it.
#include <gtest/gtest.h>

#include "os/sim/sim.h"
#include "os/window/sim.h"
#include "quon/app/run.h"
#include "quon/app/tests/desk_test.h"
#include "quon/window/native_background.h"

namespace quon::app {
namespace native_background_test {

namespace sim = os::window::sim;

struct Doc {};

// A transparent window with one opaque white box in its top-left corner.
El doc_view(const Doc&, runtime::Cx&) {
  return el::col().key("root").w_full().h_full().child(
      el::row().key("box").size(50, 50).bg(Color{1, 1, 1, 1}));
}

class NativeBackground : public testing::DeskTest {};

TEST_F(NativeBackground, ShowsBehindTheTransparentPixelsOfTheWindow) {
  App<Doc> app = testing::doc_app(
      +[] { return Doc{}; }, doc_view);
  app.settings.options.transparent = true;
  app.native_window = [](os::window::Window& w) {
    ASSERT_TRUE(window::set_native_background(w, {8, 9, 11}));
  };
  at(200, [] { sim::request_close(1); });
  ASSERT_TRUE(std::move(app).run());
  const auto w = sim::window(1);
  ASSERT_TRUE(w);
  ASSERT_GE(w->frames_shown, 1u);
  const struct {
    const char* where;
    uint32_t x, y;
    std::array<uint8_t, 4> shown;
  } cases[] = {
      {"behind the transparent area", 400, 300, {8, 9, 11, 255}},
      {"under the opaque box", 40, 40, {255, 255, 255, 255}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sim::shown_pixel(1, c.x, c.y), c.shown) << c.where;
}

}  // namespace native_background_test
}  // namespace quon::app
