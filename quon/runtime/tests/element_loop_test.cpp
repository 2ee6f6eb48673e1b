// Loops elements declare, through frames of a runtime: the commit starts a loop track for each,
// the element walk reports its phase, the paint fades a pulse, and a loop the view stops
// declaring fades out while its element stays.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "quon/runtime/frame/frame.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/selection/keyed.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime::testing {
namespace element_loop_test {

struct Shown {
  bool pulsing = true;
};

constexpr double kSpinPeriod = 0.8;  // seconds
constexpr float kLow = 0.2f;         // the pulse's far end; it starts and ends at full opacity

El view(const Shown& s, Cx&) {
  El pulse = el::row().key("pulse").size(40, 40).bg(Color{0.2f, 0.4f, 0.9f, 1});
  if (s.pulsing)
    pulse = std::move(pulse).looping(
        quon::motion::LoopSpec{.period = 1, .shape = quon::motion::loop_shape::Pulse{1, kLow}});
  return el::col()
      .key("root")
      .size(200, 200)
      .child(el::row().key("spinner").size(24, 24).looping(
          quon::motion::LoopSpec{.period = kSpinPeriod}))
      .child(std::move(pulse))
      // A period that cannot describe a loop declares none.
      .child(el::row().key("bad").size(10, 10).looping(quon::motion::LoopSpec{.period = -1}));
}

struct Seen {
  std::optional<double> phase;
  float opacity = 0;
  bool settling = false;
};

Seen seen(const Core& rt, const char* path) {
  for (const element::ElementInfo& r : selection::keyed::element_infos(rt))
    if (r.path == path) return {r.loop_phase, r.opacity, r.settling};
  ADD_FAILURE() << path << " not found";
  return {};
}

// The distance between two phases on the unit circle.
double phase_gap(double a, double b) {
  const double d = std::fmod(std::fabs(a - b), 1.0);
  return std::min(d, 1 - d);
}

TEST(ElementLoops, DeclaredLoopsRunPaintAndFadeOutWhenDropped) {
  Runtime<Shown> rt(shared_text(), Shown{}, view, false, 200, 200, 2);
  frame::run(rt, 0, 0);
  ASSERT_EQ(rt.settle_state.loops.size(), 2u) << "the spinner and the pulse, not the bad loop";
  EXPECT_FALSE(seen(rt, "root/bad").phase);

  // The spinner's phase advances one frame's share of its period each frame: 1/48 at 60 fps.
  // Tolerance: far below a frame's step, above the rounding of the clock's seconds.
  const Seen first = seen(rt, "root/spinner");
  ASSERT_TRUE(first.phase);
  double lowest = 1;
  bool rose = false;
  float last_opacity = seen(rt, "root/pulse").opacity;
  for (int f = 1; f <= 60; ++f) {
    frame::run(rt, 0, 1.0 / 60);
    const Seen spin = seen(rt, "root/spinner");
    ASSERT_TRUE(spin.phase);
    EXPECT_TRUE(spin.settling);
    EXPECT_LT(phase_gap(*spin.phase, *first.phase + f / 60.0 / kSpinPeriod), 1e-6) << f;
    // The pulse goes from full opacity down to its far end at half a period and back.
    const float o = seen(rt, "root/pulse").opacity;
    lowest = std::min(lowest, double(o));
    if (f > 30 && o > last_opacity) rose = true;
    if (f < 28) {
      EXPECT_LE(o, last_opacity + 1e-6f) << f;
    }
    last_opacity = o;
  }
  // Within 0.01 of the far end: the ease is flat at the turn, a frame away moves it < 0.01.
  EXPECT_NEAR(lowest, kLow, 0.01);
  EXPECT_TRUE(rose);

  // Dropped, the pulse fades out over 0.18 s to full opacity and keeps its track.
  rt.state.pulsing = false;
  host::invalidate(rt);
  for (int f = 0; f < 30; ++f)
    frame::run(rt, 0, 1.0 / 60);
  const Seen dropped = seen(rt, "root/pulse");
  EXPECT_FLOAT_EQ(dropped.opacity, 1);
  EXPECT_TRUE(dropped.phase) << "the track stays while its element does";
  EXPECT_FALSE(dropped.settling) << "its fade has ended";
  EXPECT_EQ(rt.settle_state.loops.size(), 2u);
}

}  // namespace element_loop_test
}  // namespace quon::runtime::testing
