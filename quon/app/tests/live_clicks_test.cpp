// Clicks through a live window on the simulated desktop: the first one reaches its handler, and
// whether two make a double click is decided by the events' times on the desktop's clock.
#include <gtest/gtest.h>

#include "os/sim/sim.h"
#include "os/window/sim.h"
#include "quon/app/run.h"
#include "quon/app/tests/desk_test.h"

namespace quon::app {
namespace live_clicks_test {

using namespace std::chrono_literals;
namespace sim = os::window::sim;

struct Clicks {
  int presses = 0, doubles = 0;
};

El clicks_view(const Clicks&, runtime::Cx&) {
  return el::col()
      .key("root")
      .w_full()
      .h_full()
      .bg(Color{0.2f, 0.2f, 0.25f, 1})
      .child(el::row()
                 .key("target")
                 .size(60, 40)
                 .bg(Color{0.8f, 0.8f, 0.8f, 1})
                 .on_press([](Clicks& c, Tx&) { ++c.presses; })
                 .on_double_press([](Clicks& c, Tx&) { ++c.doubles; }));
}

class LiveClicks : public testing::DeskTest {};

// Two clicks on the target, `apart` on the desktop's clock, the first at `first`.
TEST_F(LiveClicks, ClicksReachTheirHandlersAndPairByTheirEventTimes) {
  struct Case {
    const char* what;
    int first, apart;
    int presses, doubles;
  } cases[] = {
      {"the first click soon after the window opens", 1, 800, 2, 0},
      {"two clicks 200 ms apart", 100, 200, 2, 1},
      {"two clicks 800 ms apart", 100, 800, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    os::sim::reset();
    sim::set_displays({sim::Display{.size = {1600, 1200}, .scale = 2}});
    t0 = sim::now();
    App<Clicks> app = testing::doc_app(
        +[] { return Clicks{}; }, clicks_view);
    AppHandle handle = app.handle();
    const auto click = [] {
      const auto w = sim::window(1);
      ASSERT_TRUE(w);
      sim::click({w->position.x + 40, w->position.y + 30});
    };
    at(c.first, click);
    at(c.first + c.apart, click);
    Clicks seen;
    at(c.first + c.apart + 100, [&] {
      handle.with([&](Clicks& s, Tx&) {
        seen = s;
        return false;
      });
    });
    at(c.first + c.apart + 150, [] { sim::request_close(1); });
    ASSERT_TRUE(std::move(app).run());
    EXPECT_EQ(seen.presses, c.presses);
    EXPECT_EQ(seen.doubles, c.doubles);
  }
}

}  // namespace live_clicks_test
}  // namespace quon::app
