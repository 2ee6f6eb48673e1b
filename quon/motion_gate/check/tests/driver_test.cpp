// The whole check over one hand-built recording: the element rules' findings reach the report
// filtered, excused by loads where the rule allows, and sorted by frame and rule.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "quon/motion_gate/check/check.h"
#include "quon/motion_gate/tests/recording_builder.h"

namespace quon::motion_gate::check {
namespace driver_test {
namespace {

using recording_builder::Builder;
using recording_builder::snap;

// A card replaced by a copy under another key at frame 10, a row snapping 30 pt down there, a
// duplicate shown from frame 12 and a list whose row moves with it, to frame 20.
Builder scene() {
  Builder b;
  const size_t old_card = b.track("app/a/card");
  const size_t new_card = b.track("app/b/card");
  const size_t row = b.track("app/row");
  const size_t dup = b.track("app/row#dup");
  const size_t list = b.track("app/list");
  const size_t item = b.track("app/list/item", list);
  for (uint64_t f = 0; f <= 20; ++f) {
    if (f < 10) b.sample(old_card, f, snap(10, 300, 60, 60));
    if (f >= 10) b.sample(new_card, f, snap(10, 300, 60, 60));
    b.sample(row, f, snap(0, f < 10 ? 100 : 130, 200, 40));
    if (f >= 12) b.sample(dup, f, snap(0, 200, 200, 40));
    // 1 pt a frame, then 12: a jerk on the list, not on the item that moves with it.
    const float x = f <= 15 ? float(f) : 15.0f + 12.0f * float(f - 15);
    b.sample(list, f, snap(x, 400, 100, 100));
    b.sample(item, f, snap(x + 5, 405, 90, 20));
  }
  return b;
}

std::vector<std::string> lines(const Recording& rec) {
  std::vector<std::string> out;
  for (const Finding& f : check(rec))
    out.push_back(std::string(f.rule) + " " + f.element + " @" + std::to_string(f.frame) + " " +
                  f.message);
  return out;
}

TEST(Check, TheElementRulesReportInFrameAndRuleOrder) {
  Builder b = scene();
  const std::vector<std::string> want = {
      "jump app/row @10 y 100.0 → 130.0 (+30.0 pt) in one frame",
      "pop-in b/card @10 mounted at opacity 1.00, 60×60 at (10,300) with no transition; replaces "
      "a/card which vanished from (10,300) this frame (identity lost)",
      "pop-out a/card @10 unmounted at opacity 1.00, 60×60 at (10,300)",
      "pop-in app/row#dup @12 mounted at opacity 1.00, 200×40 at (0,200) with no transition",
      "twice app/row#dup @12 a second element under its key",
      "jerk app/list @16 x step +1.0 → +12.0 pt/frame (60 → 720 pt/s)",
  };
  EXPECT_EQ(lines(b.rec), want);

  // A load at frame 8 excuses the jump, the pop-in and the pop-out two frames later, not the
  // pop-in four frames later.
  b.rec.loads = {8};
  EXPECT_EQ(lines(b.rec), (std::vector<std::string>(want.begin() + 3, want.end())));
}

// A card mounted at frame 10 without a transition pops in only where its visible rectangle can
// be placed: one with a coordinate that is not finite is not in view.
TEST(Check, AVisibleRectangleWithANonFiniteCoordinateDoesNotShow) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const struct {
    Rect visible;
    bool pops_in;
  } cases[] = {
      {{10, 300, 60, 60}, true},     {{kNaN, 300, 60, 60}, false},  {{10, kNaN, 60, 60}, false},
      {{kNaN, kNaN, 60, 60}, false}, {{-kInf, 300, 60, 60}, false}, {{10, 300, kInf, 60}, false},
      {{10, 300, 60, kNaN}, false},
  };
  for (const auto& c : cases) {
    Builder b;
    const size_t anchor = b.track("app/anchor");
    const size_t card = b.track("app/card");
    for (uint64_t f = 0; f <= 20; ++f) {
      b.sample(anchor, f, snap(0, 0, 100, 40));
      if (f < 10) continue;
      Snap s = snap(10, 300, 60, 60);
      s.visible = c.visible;
      b.sample(card, f, s);
    }
    const std::vector<std::string> want =
        c.pops_in ? std::vector<std::string>{"pop-in app/card @10 mounted at opacity 1.00, 60×60 "
                                             "at (10,300) with no transition"}
                  : std::vector<std::string>{};
    EXPECT_EQ(lines(b.rec), want) << c.visible[0] << " " << c.visible[1] << " " << c.visible[2]
                                  << " " << c.visible[3];
  }
}

}  // namespace
}  // namespace driver_test
}  // namespace quon::motion_gate::check
