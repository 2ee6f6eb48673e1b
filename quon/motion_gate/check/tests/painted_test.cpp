// The painted-property rules and the z-order swap rule over hand-built recordings: a card whose
// fill steps between two still colours, with and without the input, instant commit, load,
// at-once mask, hover, intent, leaving and faint frames that excuse it; flashes with one and two
// inputs; and two overlapping cards that trade places in the paint order.
#include "quon/motion_gate/check/painted.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "quon/element/color.h"
#include "quon/motion_gate/tests/recording_builder.h"

namespace quon::motion_gate::check::painted {
namespace painted_test {
namespace {

using recording_builder::Builder;
using recording_builder::snap;

paint::Paint filled(std::string_view hex) {
  paint::Paint p;
  p.fill = *element::color::hex(hex);
  return p;
}

// The written forms of the two fills below: the hex texts they were made from, alpha "ff".
constexpr std::string_view kBlue = "#3366cc", kRed = "#cc3333";

// A 100 × 100 pt card over frames 0 to 30, blue, red from frame 10 on; `edit` changes a frame's
// sample and paint, `setup` the recording.
std::vector<Candidate> card(const std::function<void(uint64_t, Snap&, paint::Paint&)>& edit = {},
                            const std::function<void(Builder&)>& setup = {}) {
  Builder b;
  const size_t t = b.track("app/list/#0/card");
  for (uint64_t f = 0; f <= 30; ++f) {
    Snap s = snap(50, 50, 100, 100);
    paint::Paint p = filled(f < 10 ? kBlue : kRed);
    if (edit) edit(f, s, p);
    b.sample(t, f, s, p);
  }
  if (setup) setup(b);
  return painted(b.rec, {});
}

TEST(Painted, AFillSnapQuotesItsTwoColours) {
  const auto got = card();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, 0u);
  const Finding& f = got[0].second;
  EXPECT_EQ(f.rule, "snap");
  EXPECT_EQ(f.frame, 10u);
  EXPECT_EQ(f.element, "list/#0/card");
  EXPECT_EQ(f.message, "fill #3366ccff → #cc3333ff in one frame");
}

TEST(Painted, WhatExcusesASnap) {
  using Edit = std::function<void(uint64_t, Snap&, paint::Paint&)>;
  using Setup = std::function<void(Builder&)>;
  const struct {
    const char* name;
    Edit edit;
    Setup setup;
    size_t want;
  } cases[] = {
      {"input in the frame", {}, [](Builder& b) { b.input(10); }, 0},
      {"input the frame before", {}, [](Builder& b) { b.input(9); }, 0},
      {"input two frames before", {}, [](Builder& b) { b.input(8); }, 1},
      {"instant commit", {}, [](Builder& b) { b.commit(10, false, 0x200); }, 0},
      {"load two frames before", {}, [](Builder& b) { b.rec.loads = {8}; }, 0},
      {"load three frames before", {}, [](Builder& b) { b.rec.loads = {7}; }, 1},
      {"at once", [](uint64_t, Snap&, paint::Paint& p) { p.at_once = 0x1; }, {}, 0},
      {"at once, another row", [](uint64_t, Snap&, paint::Paint& p) { p.at_once = 0x2; }, {}, 1},
      {"hover moves", [](uint64_t f, Snap&, paint::Paint& p) { p.hover = f >= 10 ? 1 : 0; }, {}, 0},
      {"press moved earlier",
       [](uint64_t f, Snap&, paint::Paint& p) { p.press = f >= 5 ? 1 : 0; },
       {},
       1},
      {"snap intent",
       [](uint64_t f, Snap&, paint::Paint& p) { p.intent = f == 10 ? 0x20 : 0; },
       {},
       0},
      {"leaving", [](uint64_t, Snap& s, paint::Paint&) { s.flags |= LEAVING; }, {}, 0},
      {"declares motion", [](uint64_t, Snap& s, paint::Paint&) { s.flags |= INTENT; }, {}, 0},
      {"faint", [](uint64_t, Snap& s, paint::Paint&) { s.opacity = 0.2f; }, {}, 0},
      {"instant paint", [](uint64_t f, Snap&, paint::Paint& p) { p.instant = f == 10; }, {}, 0},
      {"out of view",
       [](uint64_t, Snap& s, paint::Paint&) {
         s.visible = {900, 0, 100, 100};
       },
       {},
       0},
      {"before the settle frame", {}, [](Builder& b) { b.rec.settle = 11; }, 0},
      {"in the loop set", {}, {}, 0},
  };
  for (const auto& c : cases) {
    std::vector<Candidate> got;
    if (std::string_view(c.name) == "in the loop set") {
      Builder b;
      const size_t t = b.track("card");
      for (uint64_t f = 0; f <= 30; ++f)
        b.sample(t, f, snap(50, 50, 100, 100), filled(f < 10 ? kBlue : kRed));
      got = painted(b.rec, {t});
    } else {
      got = card(c.edit, c.setup);
    }
    EXPECT_EQ(got.size(), c.want) << c.name;
  }
}

TEST(Painted, AHoverExcusesOnlyTheFill) {
  const auto got = card([](uint64_t f, Snap&, paint::Paint& p) {
    p.hover = f >= 10 ? 1 : 0;
    p.border = *element::color::hex(f < 10 ? "#000000" : "#ffffff");
    p.border_width = 2;
  });
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].second.message, "border #000000ff → #ffffffff in one frame");
}

TEST(Painted, AFlashToleratesOneInputInsideItsWindow) {
  // Red on frames 10 and 11 only; the card has no paint at frame 13.
  const auto flash = [](std::vector<uint64_t> inputs) {
    return card(
        [](uint64_t f, Snap&, paint::Paint& p) { p = filled(f == 10 || f == 11 ? kRed : kBlue); },
        [&](Builder& b) {
          b.rec.tracks[0].paints[13].reset();
          for (uint64_t v : inputs)
            b.input(v);
        });
  };
  auto got = flash({});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].second.rule, "flash");
  EXPECT_EQ(got[0].second.frame, 10u);
  // It came back at 12 and the search ended at 13, where the card had no paint.
  EXPECT_EQ(got[0].second.message, "fill #3366ccff → #cc3333ff → – over frames 9–13");
  EXPECT_EQ(flash({11}).size(), 1u);
  EXPECT_TRUE(flash({11, 12}).empty());
}

TEST(Painted, ChangesTwiceAndItsInputs) {
  // Grey, a step lighter at frame 10 and another at frame 14: each step is about 0.65 of a unit
  // once weighted (ΔE near 0.033 over a weight of 1.58), above "flash" and below "snap".
  const auto twice = [](std::vector<uint64_t> inputs) {
    return card(
        [](uint64_t f, Snap&, paint::Paint& p) {
          p = filled(f < 10 ? "#808080" : f < 14 ? "#8a8a8a" : "#949494");
        },
        [&](Builder& b) {
          for (uint64_t v : inputs)
            b.input(v);
        });
  };
  const auto got = twice({});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].second.rule, "changes-twice");
  EXPECT_EQ(got[0].second.frame, 14u);
  EXPECT_EQ(got[0].second.message,
            "fill #808080ff → #8a8a8aff, rests, then → #949494ff over frames 9–14");
  EXPECT_TRUE(twice({12}).empty());
  EXPECT_EQ(twice({9}).size(), 1u);
}

TEST(Painted, StepWeightTakesTheLargerFrameClampedToTheViewportAndOpacityAtMostOne) {
  Builder b(800, 600);
  const size_t t = b.track("card");
  Snap s = snap(-50, 0, 100, 100, 2.0f);  // 50 × 100 pt in view
  b.sample(t, 1, s, filled(kBlue));
  s = snap(700, 500, 400, 400, 0.5f);  // 100 × 100 in view
  b.sample(t, 2, s, filled(kBlue));
  const auto frames = paint_frames(b.rec.tracks[t], b.rec);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_FALSE(frames[0]);
  // The fill's weight is salience(area): (area / 1600)^(1/4) within [0.5, 2.5].
  const float at1 = std::pow(5000.0f / 1600, 0.25f);
  const float at2 = std::pow(10000.0f / 1600, 0.25f) * 0.5f;
  EXPECT_FLOAT_EQ(step_weight(frames, 0, b.rec, 1), at1);
  EXPECT_FLOAT_EQ(step_weight(frames, 0, b.rec, 2), std::max(at1, at2));
  EXPECT_FLOAT_EQ(step_weight(frames, 0, b.rec, 0), 0);
}

// Two 100 × 100 cards overlapping by 50 × 50 pt, "a" over "b" until frame 10 and under it from
// there; `back` swaps them back at that frame.
struct Cards {
  Builder b;
  size_t a, b_track;
  explicit Cards(std::optional<uint64_t> back = std::nullopt, uint64_t frames = 60) {
    a = b.track("app/a");
    b_track = b.track("app/b");
    for (uint64_t f = 0; f < frames; ++f) {
      const bool swapped = f >= 10 && (!back || f < *back);
      paint::Paint pa = filled(kBlue), pb = filled(kRed);
      pa.z = swapped ? 3 : 5;  // a moves by 2 in the paint order
      pb.z = 4;
      b.sample(a, f, snap(0, 0, 100, 100), pa);
      b.sample(b_track, f, snap(50, 50, 100, 100), pb);
    }
  }
  std::vector<Candidate> run() { return painted(b.rec, {}); }
};

TEST(ZOrder, TwoCardsTradingPlacesAreOneSnapOnTheMover) {
  auto got = Cards().run();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, 0u);
  EXPECT_EQ(got[0].second.rule, "snap");
  EXPECT_EQ(got[0].second.frame, 10u);
  EXPECT_EQ(got[0].second.element, "app/a");
  EXPECT_EQ(got[0].second.message, "z-order: paints under app/b in one frame");
  // The other card moving further in the paint order makes it the mover.
  Cards far;
  for (auto& p : far.b.rec.tracks[far.b_track].paints)
    p->z = 4;
  for (size_t i = 10; i < 60; ++i)
    far.b.rec.tracks[far.b_track].paints[i]->z = 1;
  far.b.rec.tracks[far.a].paints.assign(60, filled(kBlue));
  for (auto& p : far.b.rec.tracks[far.a].paints)
    p->z = 3;
  got = far.run();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].second.element, "app/b");
  EXPECT_EQ(got[0].second.message, "z-order: paints under app/a in one frame");
}

TEST(ZOrder, BackWithinTheFlashWindowIsAFlashAndAPairIsReportedOnce) {
  auto got = Cards(20).run();  // back after 10 frames; the window is 24 at 60 fps
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].second.rule, "flash");
  EXPECT_EQ(got[0].second.message,
            "z-order: paints under app/b in one frame, and back at frame 20");
  got = Cards(40).run();  // back after 30 frames: a snap, and nothing at frame 40
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].second.rule, "snap");
  EXPECT_EQ(got[0].second.frame, 10u);
}

TEST(ZOrder, WhatIsNeverCompared) {
  const struct {
    const char* name;
    std::function<void(Cards&)> edit;
    size_t want;
  } cases[] = {
      {"nested", [](Cards& c) { c.b.rec.tracks[c.b_track].name = "app/a/b"; }, 0},
      {"prefix but not nested", [](Cards& c) { c.b.rec.tracks[c.b_track].name = "app/ab"; }, 1},
      {"translucent",
       [](Cards& c) {
         for (auto& p : c.b.rec.tracks[c.b_track].paints)
           p->fill.a = 0.5f;
       },
       0},
      {"translucent with an image",
       [](Cards& c) {
         for (auto& p : c.b.rec.tracks[c.b_track].paints) {
           p->fill.a = 0.5f;
           p->image = std::pair<uint64_t, uint64_t>{1, 2};
         }
       },
       1},
      {"opacity 0.4",
       [](Cards& c) {
         for (auto& [f, s] : c.b.rec.tracks[c.b_track].samples)
           s.opacity = 0.4f;
       },
       0},
      {"overlap under 64 pt²",
       [](Cards& c) {
         for (auto& [f, s] : c.b.rec.tracks[c.b_track].samples)
           s.visible = s.rect = {93, 93, 100, 100};  // 7 × 7
       },
       0},
      {"input in the frame", [](Cards& c) { c.b.input(10); }, 0},
      {"input the frame before", [](Cards& c) { c.b.input(9); }, 0},
      {"input two frames before", [](Cards& c) { c.b.input(8); }, 1},
      {"instant commit", [](Cards& c) { c.b.commit(10, false, 0x200); }, 0},
      {"snap intent on the mover", [](Cards& c) { c.b.rec.tracks[c.a].paints[10]->intent = 0x10; },
       0},
      {"snap intent on the other",
       [](Cards& c) { c.b.rec.tracks[c.b_track].paints[10]->intent = 0x10; }, 1},
  };
  for (const auto& c : cases) {
    Cards cards;
    c.edit(cards);
    EXPECT_EQ(cards.run().size(), c.want) << c.name;
  }
  // An instant commit keeps a flash.
  Cards flash(20);
  flash.b.commit(10, false, 0x200);
  const auto got = flash.run();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].second.rule, "flash");
}

}  // namespace
}  // namespace painted_test
}  // namespace quon::motion_gate::check::painted
