// The pixel regions and their cover masks over hand-built grids of 10 × 8 cells (a 120 × 96 pt
// window): a patch of black cells on white that snaps, flashes or changes twice, against the
// one-cell and diagonal patches, the settle, input, load and instant skips, the elements that
// cover or explain it, and the element named under it; and the masks' marks, halos, glides and
// overlays.
#include "quon/motion_gate/check/regions.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quon/element/color.h"
#include "quon/motion_gate/check/raster.h"
#include "quon/motion_gate/tests/recording_builder.h"

namespace quon::motion_gate::check::regions {
namespace regions_test {
namespace {

using recording_builder::Builder;
using recording_builder::snap;

constexpr uint64_t kCols = 10, kRows = 8;
// OKLab lightness 1 is white and 0 black; with a and b at 0 they print as #ffffffff and
// #000000ff.
constexpr int16_t kWhite = 8192, kBlack = 0;

std::shared_ptr<const raster::Grid> grid(const std::vector<uint64_t>& black = {}) {
  auto g = std::make_shared<raster::Grid>();
  g->cols = kCols;
  g->rows = kRows;
  g->cells.assign(kCols * kRows, {kWhite, 0, 0});
  for (uint64_t c : black)
    g->cells[c] = {kBlack, 0, 0};
  return g;
}

uint64_t cell(uint64_t col, uint64_t row) {
  return row * kCols + col;
}

// The 2 × 2 patch at columns 2 and 3, rows 3 and 4: x 24, y 36, 24 × 24 pt.
const std::vector<uint64_t> kPatch = {cell(2, 3), cell(3, 3), cell(2, 4), cell(3, 4)};

// 40 frames of white, with `black` cells on the frames `on` says; unchanged frames share the
// previous frame's grid, as the sampler stores them.
Builder window(const std::vector<uint64_t>& black, const std::function<bool(uint64_t)>& on) {
  Builder b(120, 96);
  b.reach(39);
  const auto white = grid();
  const auto dark = grid(black);
  for (uint64_t f = 0; f < 40; ++f)
    b.rec.grids[f] = on(f) ? dark : white;
  return b;
}

Builder snapped(const std::vector<uint64_t>& black = kPatch) {
  return window(black, [](uint64_t f) { return f >= 10; });
}

std::vector<Finding> run(const Builder& b, const std::vector<Finding>& findings = {},
                         const std::set<size_t>& loops = {}) {
  return regions(b.rec, loops, findings);
}

TEST(PixelRegions, APatchThatSnapsUnderNoElement) {
  const auto got = run(snapped());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rule, "snap");
  EXPECT_EQ(got[0].frame, 10u);
  EXPECT_EQ(got[0].element, "window (pixels)");
  EXPECT_EQ(got[0].message, "4 cells (24×24 pt at 24,36) #ffffffff → #000000ff over frames 9–10");
}

TEST(PixelRegions, AFlashAndAChangeInTwoStepsQuoteThreeColours) {
  // Black on frames 10 and 11; the series ends a flash at the first still frame after it.
  auto got = run(window(kPatch, [](uint64_t f) { return f == 10 || f == 11; }));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rule, "flash");
  EXPECT_EQ(got[0].message,
            "4 cells (24×24 pt at 24,36) #ffffffff → #000000ff → #ffffffff over frames 9–13");

  // White, a mid grey at frame 10, black at 15: each step half a unit or more, under a snap.
  Builder b(120, 96);
  b.reach(39);
  const auto white = grid();
  auto grey = std::make_shared<raster::Grid>(*grid());
  auto dark = std::make_shared<raster::Grid>(*grid());
  for (uint64_t c : kPatch) {
    grey->cells[c] = {int16_t(8192 - 500), 0, 0};
    dark->cells[c] = {int16_t(8192 - 1000), 0, 0};
  }
  for (uint64_t f = 0; f < 40; ++f)
    b.rec.grids[f] = f < 10 ? white : f < 15 ? std::shared_ptr<const raster::Grid>(grey) : dark;
  got = run(b);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rule, "changes-twice");
  EXPECT_EQ(got[0].frame, 15u);
  EXPECT_TRUE(got[0].message.ends_with(" over frames 9–15")) << got[0].message;
  b.input(12);  // between the two steps, away from the frame
  EXPECT_TRUE(run(b).empty());
}

TEST(PixelRegions, WhatGivesNoRegion) {
  const struct {
    const char* name;
    std::vector<uint64_t> black;
    std::function<void(Builder&)> edit;
    size_t want;
  } cases[] = {
      {"one cell", {cell(5, 5)}, {}, 0},
      {"diagonal cells", {cell(5, 5), cell(6, 6), cell(4, 6)}, {}, 0},
      {"two cells side by side", {cell(5, 5), cell(6, 5)}, {}, 1},
      {"at the settle frame", kPatch, [](Builder& b) { b.rec.settle = 10; }, 0},
      {"before the settle frame, seen from it", kPatch, [](Builder& b) { b.rec.settle = 12; }, 0},
      {"input in the frame", kPatch, [](Builder& b) { b.input(10); }, 0},
      {"input the frame before", kPatch, [](Builder& b) { b.input(9); }, 0},
      {"input two frames before", kPatch, [](Builder& b) { b.input(8); }, 1},
      {"load two frames before", kPatch, [](Builder& b) { b.rec.loads = {8}; }, 0},
      {"load three frames before", kPatch, [](Builder& b) { b.rec.loads = {7}; }, 1},
      {"instant commit", kPatch, [](Builder& b) { b.commit(10, false, 0x200); }, 0},
      {"a missing grid", kPatch, [](Builder& b) { b.rec.grids[3] = nullptr; }, 0},
      {"too few grids", kPatch, [](Builder& b) { b.rec.grids.pop_back(); }, 0},
  };
  for (const auto& c : cases) {
    Builder b = snapped(c.black);
    if (c.edit) c.edit(b);
    EXPECT_EQ(run(b).size(), c.want) << c.name;
  }
  // An instant commit keeps a flash.
  Builder flash = window(kPatch, [](uint64_t f) { return f == 10; });
  flash.commit(10, false, 0x200);
  EXPECT_EQ(run(flash).size(), 1u);
}

TEST(PixelRegions, TwoRegionsComeTopLeftFirst) {
  const auto got = run(snapped({cell(7, 6), cell(8, 6), cell(0, 1), cell(0, 2)}));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[0].message.starts_with("2 cells (12×24 pt at 0,12)")) << got[0].message;
  EXPECT_TRUE(got[1].message.starts_with("2 cells (24×12 pt at 84,72)")) << got[1].message;
}

paint::Paint filled(std::string_view hex, uint32_t z = 1) {
  paint::Paint p;
  p.fill = *element::color::hex(hex);
  p.z = z;
  return p;
}

// An element over the patch (its rectangle grown by 12 pt beyond the patch's) on every frame,
// painted by `paint`.
size_t over(Builder& b, const std::string& name, const std::function<paint::Paint(uint64_t)>& paint,
            Rect r = {24, 36, 24, 24}) {
  const size_t t = b.track(name);
  for (uint64_t f = 0; f < 40; ++f)
    b.sample(t, f, snap(r[0], r[1], r[2], r[3]), paint(f));
  return t;
}

TEST(PixelRegions, ElementsThatCoverExplainOrOwnTheChange) {
  // An element whose fill changes there: its cells are CHANGED, the snap is its own.
  Builder changed = snapped();
  over(changed, "app/card", [](uint64_t f) { return filled(f < 10 ? "#ffffff" : "#000000"); });
  EXPECT_TRUE(run(changed).empty());
  // An element finding of the same family at frame ± 1 over the region explains it; one of
  // another family, two frames off, or over another place does not.
  Builder still = snapped();
  over(still, "app/back", [](uint64_t) { return filled("#ffffff"); }, {0, 0, 120, 96});
  over(still, "app/tag", [](uint64_t) { return filled("#00000000"); }, {100, 80, 10, 10});
  const struct {
    Finding finding;
    size_t want;
  } cases[] = {{{"app/back", "", "fade-snap", 11}, 0}, {{"app/back", "", "snap", 9}, 0},
               {{"app/back", "", "flash", 10}, 1},     {{"app/back", "", "snap", 12}, 1},
               {{"app/back", "", "snap", 8}, 1},       {{"app/tag", "", "snap", 10}, 1},
               {{"elsewhere", "", "snap", 10}, 1}};
  for (const auto& c : cases)
    EXPECT_EQ(run(still, {c.finding}).size(), c.want)
        << c.finding.element << " " << c.finding.rule << " @" << c.finding.frame;
  // With no tracks, no finding explains a region.
  EXPECT_EQ(run(snapped(), {{"app/back", "", "snap", 10}}).size(), 1u);

  // The owner: the topmost painted element under the centre, the one that changed first.
  const auto got = run(still);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].element, "app/back (pixels)");
  Builder two = snapped();
  over(two, "app/back", [](uint64_t) { return filled("#ffffff", 1); }, {0, 0, 120, 96});
  over(two, "app/top", [](uint64_t) { return filled("#ffffff", 2); }, {0, 0, 120, 96});
  over(two, "app/faded", [](uint64_t) { return filled("#ffffff", 9); }, {0, 0, 120, 96});
  for (auto& [f, s] : two.rec.tracks[2].samples)
    s.opacity = 0.01f;
  EXPECT_EQ(run(two)[0].element, "app/top (pixels)");
  // A glide over the region masks it; a loop too.
  Builder moving = snapped();
  const size_t m = over(moving, "app/slider", [](uint64_t) { return filled("#ffffff"); });
  for (auto& [f, s] : moving.rec.tracks[m].samples)
    s.rect[0] = s.visible[0] = 24 + float(f);
  EXPECT_TRUE(run(moving).empty());
  Builder looping = snapped();
  const size_t l = over(looping, "app/spinner", [](uint64_t) { return filled("#ffffff"); });
  EXPECT_TRUE(run(looping, {}, {l}).empty());
  EXPECT_EQ(run(looping).size(), 1u);
}

TEST(PixelRegions, AFlashCanCrossAChangedElementButNotAnExemptOne) {
  const auto flashing = [](uint16_t intent) {
    Builder b = window(kPatch, [](uint64_t f) { return f == 10; });
    over(b, "app/card", [&](uint64_t f) {
      paint::Paint p = filled(f == 10 ? "#000000" : "#ffffff");
      p.intent = intent;
      return p;
    });
    return run(b);
  };
  const auto got = flashing(0);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rule, "flash");
  EXPECT_EQ(got[0].element, "app/card (pixels)");
  EXPECT_TRUE(flashing(0x40).empty());
}

TEST(PixelRegions, TheDriverAppendsThemAfterTheElementRules) {
  // An element whose fill snaps with the pixels under it: one finding, the element's.
  Builder card = snapped();
  over(card, "app/card", [](uint64_t f) { return filled(f < 10 ? "#ffffff" : "#000000"); });
  auto got = check(card.rec);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].element, "app/card");
  EXPECT_EQ(got[0].message, "fill #ffffffff → #000000ff in one frame");
  // Pixels that change under a still element: the region, owned by it.
  Builder still = snapped();
  over(still, "app/back", [](uint64_t) { return filled("#ffffff"); }, {0, 0, 120, 96});
  got = check(still.rec);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].element, "app/back (pixels)");
  EXPECT_EQ(got[0].rule, "snap");
}

Mask blank() {
  return {std::vector<uint8_t>(kCols * kRows, 0), kCols, kRows};
}

std::vector<uint64_t> marked(const Mask& m, uint8_t bit) {
  std::vector<uint64_t> out;
  for (uint64_t i = 0; i < m.cells.size(); ++i)
    if (m.cells[i] & bit) out.push_back(i);
  return out;
}

TEST(CoverMasks, MarksAreClippedToTheGridAndGrownByTheirMargin) {
  const struct {
    const char* name;
    Rect rect;
    float margin;
    std::vector<uint64_t> want;
  } cases[] = {
      {"inside one cell", {13, 13, 10, 10}, 0, {cell(1, 1)}},
      {"on a cell edge", {12, 12, 12, 12}, 0, {cell(1, 1)}},
      {"grown by 2",
       {13, 13, 10, 10},
       2,
       {cell(0, 0), cell(1, 0), cell(2, 0), cell(0, 1), cell(1, 1), cell(2, 1), cell(0, 2),
        cell(1, 2), cell(2, 2)}},
      {"left of and above the window", {-30, -30, 40, 40}, 0, {cell(0, 0)}},
      {"wholly above the window", {-30, -30, 40, 20}, 0, {}},
      {"past the right and bottom edges", {110, 90, 100, 100}, 0, {cell(9, 7)}},
      {"a line has width", {12, 13, 24, 0}, 0, {cell(1, 1), cell(2, 1)}},
      {"a line on a cell edge", {12, 12, 24, 0}, 0, {}},
      {"zero width and height", {12, 12, 0, 0}, 5, {}},
      {"NaN", {std::nanf(""), 12, 12, 12}, 0, {}},
  };
  for (const auto& c : cases) {
    Mask m = blank();
    mark(m, c.rect, c.margin, MOVING);
    EXPECT_EQ(marked(m, MOVING), c.want) << c.name;
  }
}

TEST(CoverMasks, PaintChangedComparesTheListedFieldsExactly) {
  Builder b;
  const size_t t = b.track("card");
  paint::Paint p = filled("#808080");
  b.sample(t, 0, snap(0, 0, 10, 10), p);
  p.hover = 1, p.press = 1, p.z = 4, p.intent = 2, p.at_once = 1, p.instant = true;
  b.sample(t, 1, snap(0, 0, 10, 10), p);
  p.radius = std::nextafter(p.radius, 1.0f);
  b.sample(t, 2, snap(0, 0, 10, 10), p);
  b.sample(t, 3, snap(0, 0, 10, 10));
  const Track& track = b.rec.tracks[t];
  EXPECT_FALSE(paint_changed(track, 0));
  EXPECT_FALSE(paint_changed(track, 1));
  EXPECT_TRUE(paint_changed(track, 2));
  EXPECT_FALSE(paint_changed(track, 3));
  EXPECT_EQ(track.sample_at(2), std::optional<size_t>(2));
  EXPECT_EQ(track.sample_at(4), std::nullopt);
}

// A 12 × 12 element at x(f) along row 3, sampled over frames 0 to 20, and the mask of frame 10.
Mask slide(const std::function<float(uint64_t)>& x,
           const std::function<void(Builder&)>& edit = {}) {
  Builder b(120, 96);
  const size_t t = b.track("dot");
  for (uint64_t f = 0; f <= 20; ++f)
    b.sample(t, f, snap(x(f), 36, 12, 12), filled("#000000"));
  if (edit) edit(b);
  return cover(b.rec, {}, 10);
}

TEST(CoverMasks, AGlideIsAStepNoMoreThanThreeTimesItsNeighboursAndTwo) {
  const struct {
    const char* name;
    float step;    // at frame 10
    float around;  // before and after
    bool moving;
  } cases[] = {{"5 after 1", 5, 1, true},
               {"6 after 1", 6, 1, false},
               {"1 after 1", 1, 1, true},
               {"1 after 0.25", 1, 0.25f, false}};
  for (const auto& c : cases) {
    const Mask m = slide([&](uint64_t f) {
      float x = 24;
      for (uint64_t k = 1; k <= f; ++k)
        x += k == 10 ? c.step : c.around;
      return x;
    });
    EXPECT_EQ(!marked(m, MOVING).empty(), c.moving) << c.name;
    EXPECT_FALSE(marked(m, CHANGED).empty()) << c.name;
  }
}

TEST(CoverMasks, ChangesHalosExemptionsAndOverlays) {
  // Present only in frame 9: CHANGED over its rectangle there, nothing moves.
  Mask m = slide([](uint64_t) { return 24; },
                 [](Builder& b) {
                   auto& s = b.rec.tracks[0].samples;
                   s.erase(s.begin() + 10, s.end());
                   b.rec.tracks[0].paints.resize(10);
                 });
  EXPECT_EQ(marked(m, CHANGED), (std::vector<uint64_t>{cell(2, 3)}));
  EXPECT_TRUE(marked(m, MOVING).empty());

  // A blur of 1 and a shadow blur of 2 grow CHANGED by 5 pt and the exemptions by 17.
  m = slide([](uint64_t) { return 24; },
            [](Builder& b) {
              for (auto& p : b.rec.tracks[0].paints) {
                p->blur = 1;
                p->shadow_blur = 2;
                p->intent = 0x10;
              }
              b.rec.tracks[0].paints[10]->fill.r = 0.5f;
            });
  EXPECT_EQ(marked(m, CHANGED),
            (std::vector<uint64_t>{cell(1, 2), cell(2, 2), cell(3, 2), cell(1, 3), cell(2, 3),
                                   cell(3, 3), cell(1, 4), cell(2, 4), cell(3, 4)}));
  EXPECT_EQ(marked(m, SNAP_EXEMPT).size(), 25u);  // 24 − 17 to 36 + 17: columns 0 to 4
  EXPECT_EQ(marked(m, SNAP_EXEMPT), marked(m, TWICE_EXEMPT));
  EXPECT_TRUE(marked(m, FLASH_EXEMPT).empty());

  // Nearly transparent in both frames: CHANGED can be set, nothing else.
  m = slide([](uint64_t f) { return f < 10 ? 24.0f : 60.0f; },
            [](Builder& b) {
              for (auto& [f, s] : b.rec.tracks[0].samples) {
                s.opacity = 0.02f;
                s.flags |= INTENT;
              }
              for (auto& p : b.rec.tracks[0].paints)
                p->intent = 0x70;
            });
  EXPECT_FALSE(marked(m, CHANGED).empty());
  EXPECT_EQ(marked(m, ~CHANGED & 0xFF), std::vector<uint64_t>{});

  // Words that change at frame 11 and the overlay of frame 9 mark MOVING; an overlay of frame 8
  // does not.
  m = slide([](uint64_t) { return 24; }, [](Builder& b) { b.text(0, 11, "hello"); });
  EXPECT_EQ(marked(m, MOVING).size(), 9u);
  m = slide([](uint64_t) { return 24; },
            [](Builder& b) {
              b.rec.overlays[9] = Rect{96, 84, 1, 1};
              b.rec.overlays[8] = Rect{0, 0, 1, 1};
            });
  // 84 to 109 pt across, 72 to 97 down: columns 7 to 9, rows 6 and 7.
  EXPECT_EQ(marked(m, MOVING), (std::vector<uint64_t>{cell(7, 6), cell(8, 6), cell(9, 6),
                                                      cell(7, 7), cell(8, 7), cell(9, 7)}));
}

}  // namespace
}  // namespace regions_test
}  // namespace quon::motion_gate::check::regions
