// Text and icon colours through a change: the apply pass starts the colour track, and every
// frame of the glide paints glyph records whose colour lies between the two resting colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "quon/motion/ids.h"
#include "quon/motion/scene/scene.h"
#include "quon/runtime/apply/tests/apply_fixture.h"
#include "quon/runtime/commit/text_layout.h"
#include "quon/runtime/paint/build.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/print.h"

namespace quon::runtime::paint {
namespace content_colour_test {
namespace {

using Fill = std::array<float, 4>;

constexpr text::Icon kDot{"dot", R"(<circle cx="12" cy="12" r="8" fill="currentColor"/>)"};

// The sidebar's colours: the accent, the muted grey and the near white.
const Color kTeal = *color::hex("#00bba7");
const Color kGrey = *color::hex("#999fa4");
const Color kWhite = *color::hex("#f3f5f7");

// Numpy's OKLab (float64, the published matrices) finds the straight OKLab path between each
// pair below monotonic in every linear channel: it leaves neither end's range by more than
// 2e-15. What is left is float32 round-off in the lanes' conversion, under 2e-6 by numpy in
// float32; 1e-4 keeps a wide margin. Lanes read as RGB would be off by about 0.4.
constexpr float kTolerance = 1e-4f;

El icon_view(Color c) {
  return el::col().key("root").size(400, 300).child(el::icon(kDot, 16).key("mark").color(c));
}

El label_view(Color c) {
  return el::col().key("root").size(400, 300).child(el::text("Início").key("mark").color(c));
}

// A runtime of its own, committed into and stepped in frames of 1/60 s.
struct Window {
  void commit(El root, const Tx& tx = {}) {
    apply_testing::commit_into(rt, std::move(root), {}, tx);
  }
  void step() {
    rt.scene.set_time(t += 1.0 / 60);
    rt.scene.frame();
  }
  // The glyph records' colours of this frame, text laid out first as the commit would.
  std::vector<Fill> paint() {
    for (Node& n : rt.nodes)
      if (n.text) commit::text_layout::lay_out_text(*rt.text, n, n.abs.x1 - n.abs.x0, rt.scale);
    PaintBuild(rt).run();
    EXPECT_EQ(validate(rt.paint_state.paint), std::vector<std::string>{});
    std::vector<Fill> out;
    for (const Instance& in : rt.paint_state.paint)
      if (in.kind() == kGlyph) out.push_back(in.fill);
    return out;
  }
  bool moving() const {
    for (const Node& n : rt.nodes)
      if (n.key_path == "root/mark")
        return rt.scene.store().is_prop_animating(n.id, quon::motion::prop::TEXT_COLOR);
    ADD_FAILURE() << "no mark";
    return false;
  }
  Core rt{testing::shared_text(), true, 400, 300, 2};
  double t = 0;
};

TEST(ContentColour, EveryFrameOfAColourChangeLiesBetweenTheTwoResting) {
  struct Case {
    const char* what;
    El (*view)(Color);
    Color from, to;
  };
  const Case cases[] = {
      {"icon, accent to grey", icon_view, kTeal, kGrey},
      {"icon, grey to accent", icon_view, kGrey, kTeal},
      {"label, grey to white", label_view, kGrey, kWhite},
      {"label, white to grey", label_view, kWhite, kGrey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Window w;
    w.commit(c.view(c.from));
    for (int i = 0; i < 60; ++i)
      w.step();
    const std::vector<Fill> from = w.paint();
    ASSERT_FALSE(from.empty());

    // A critically damped spring: the track itself never passes its target.
    Tx tx;
    tx.color_spring = apply::SpringPair{0.6f, 0};
    w.commit(c.view(c.to), tx);
    ASSERT_TRUE(w.moving());
    std::vector<std::vector<Fill>> frames;
    while (frames.size() < 240 && w.moving()) {
      w.step();
      frames.push_back(w.paint());
    }
    ASSERT_FALSE(w.moving());
    const std::vector<Fill> to = w.paint();
    ASSERT_EQ(to.size(), from.size());
    ASSERT_GT(frames.size(), 3u);

    bool between_both = false;  // some frame is well away from both ends
    for (size_t f = 0; f < frames.size(); ++f) {
      ASSERT_EQ(frames[f].size(), from.size()) << "frame " << f;
      float worst = 0;  // the farthest a lane gets outside its two ends
      for (size_t g = 0; g < from.size(); ++g) {
        float away_from = 0, away_to = 0;
        for (size_t k = 0; k < 4; ++k) {
          const float v = frames[f][g][k];
          worst = std::max(
              {worst, std::min(from[g][k], to[g][k]) - v, v - std::max(from[g][k], to[g][k])});
          away_from = std::max(away_from, std::abs(v - from[g][k]));
          away_to = std::max(away_to, std::abs(v - to[g][k]));
        }
        between_both |= away_from > 0.05f && away_to > 0.05f;
      }
      EXPECT_LE(worst, kTolerance) << "frame " << f;
    }
    EXPECT_TRUE(between_both);
  }
}

}  // namespace
}  // namespace content_colour_test
}  // namespace quon::runtime::paint
