// The virtual-list, scrolling, motion and text-limit builders: what they store, how they clean
// their input, and that clones and the memo comparison see every inline setting.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "quon/element/row_source.h"
#include "quon/element/text_builders.h"
#include "quon/element/text_spec.h"
#include "quon/element/visual.h"
#include "quon/motion/transition.h"

namespace quon {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Rows {
  uint64_t n = 3;
};

TEST(VirtualBuilders, VirtualizeMarksTheSubtreeForTheMeasurePass) {
  El list = el::col().virtualize(24);
  EXPECT_TRUE(list.virtual_stack);
  EXPECT_EQ(list.row_estimate, 24);
  EXPECT_EQ(list.subtree_flags & 1, 1);
  // The mark climbs to every ancestor the stack is appended to.
  El root = el::col().child(el::col().scroll().child(std::move(list)));
  EXPECT_EQ(root.subtree_flags & 1, 1);
  EXPECT_EQ(root.children_[0].subtree_flags & 1, 1);
  EXPECT_EQ(el::col().child(el::row()).subtree_flags & 1, 0);
}

TEST(VirtualBuilders, RowSourceReadsTheApplicationState) {
  const Rows rows{5};
  Rc<RowSource> source =
      RowSource::of([](const Rows& r) { return r.n; },
                    [](const Rows&, uint64_t i) { return "r" + std::to_string(i); },
                    [](const Rows&, uint64_t i) { return el::row().h(float(i)); });
  El list = el::col().virtualize(10).virtual_rows(source, 77);
  ASSERT_EQ(list.row_source.get(), source.get());
  EXPECT_EQ(list.row_set, 77u);
  const StatesRef state = StatesRef::of(rows);
  EXPECT_EQ(list.row_source->count(state), 5u);
  EXPECT_EQ(list.row_source->key(state, 3), "r3");
  EXPECT_EQ(list.row_source->build(state, 4).style.height, 4);
  EXPECT_FALSE(el::col().virtual_rows(source).row_set) << "no identity unless given";
}

TEST(VirtualBuilders, CleaningRules) {
  struct Case {
    const char* name;
    std::function<El(El)> build;
    std::function<bool(const El&)> holds;
  };
  const Case cases[] = {
      {"estimate NaN", [](El e) { return std::move(e).virtualize(kNaN); },
       [](const El& e) { return e.row_estimate == 0 && e.virtual_stack; }},
      {"estimate negative", [](El e) { return std::move(e).virtualize(-4); },
       [](const El& e) { return e.row_estimate == 0; }},
      {"estimate infinite", [](El e) { return std::move(e).virtualize(kInf); },
       [](const El& e) { return e.row_estimate == 0; }},
      {"zoom 0", [](El e) { return std::move(e).zoom(0); },
       [](const El& e) { return e.zoom_ == 1; }},
      {"zoom NaN", [](El e) { return std::move(e).zoom(kNaN); },
       [](const El& e) { return e.zoom_ == 1; }},
      {"zoom 1.5", [](El e) { return std::move(e).zoom(1.5f); },
       [](const El& e) { return e.zoom_ == 1.5f; }},
      {"time scale negative", [](El e) { return std::move(e).time_scale(-1); },
       [](const El& e) { return e.time_scale_ == 1; }},
      {"time scale 0 stops the clock", [](El e) { return std::move(e).time_scale(0); },
       [](const El& e) { return e.time_scale_ == 0; }},
      {"fit ratio negative", [](El e) { return std::move(e).aspect_fit(-2); },
       [](const El& e) { return e.fit_ratio == 0; }},
      {"fit ratio infinite", [](El e) { return std::move(e).aspect_fit(kInf); },
       [](const El& e) { return e.fit_ratio == 0; }},
      {"fit ratio 16/9", [](El e) { return std::move(e).aspect_fit(16.0f / 9); },
       [](const El& e) { return e.fit_ratio == 16.0f / 9; }},
      {"spring", [](El e) { return std::move(e).spring(0.4f, 0.1f); },
       [](const El& e) {
         return e.spring_ == std::array{0.4f, 0.1f};
       }},
      {"spring NaN is instant", [](El e) { return std::move(e).spring(kNaN, 0); },
       [](const El& e) {
         return e.spring_ == std::array{0.000001f, 0.0f};
       }},
      {"scroll both pinned",
       [](El e) { return std::move(e).scroll(element::ScrollAxes::Both, true); },
       [](const El& e) {
         return e.scroll_viewport == 1 && e.scroll_axes == element::ScrollAxes::Both;
       }},
      {"scroll default", [](El e) { return std::move(e).scroll(); },
       [](const El& e) {
         return e.scroll_viewport == 0 && e.scroll_axes == element::ScrollAxes::Vertical;
       }},
      {"edge fade 12", [](El e) { return std::move(e).scroll().edge_fade(12); },
       [](const El& e) { return e.edge_fade_ == 12; }},
      {"edge fade negative", [](El e) { return std::move(e).edge_fade(-3); },
       [](const El& e) { return e.edge_fade_ == 0; }},
      {"edge fade NaN", [](El e) { return std::move(e).edge_fade(kNaN); },
       [](const El& e) { return e.edge_fade_ == 0; }},
      {"edge fade infinite", [](El e) { return std::move(e).edge_fade(kInf); },
       [](const El& e) { return e.edge_fade_ == 0; }},
      {"sticky far edge at the top", [](El e) { return std::move(e).sticky(0, 8, true); },
       [](const El& e) { return e.sticky_edge == 0 && e.sticky_offset == 8 && e.sticky_far; }},
      {"sticky left ignores the far edge", [](El e) { return std::move(e).sticky(2, 5, true); },
       [](const El& e) { return e.sticky_edge == 2 && !e.sticky_far; }},
      {"sticky NaN offset", [](El e) { return std::move(e).sticky(1, kNaN); },
       [](const El& e) { return e.sticky_edge == 1 && e.sticky_offset == 0; }},
      {"sticky unknown edge", [](El e) { return std::move(e).sticky(7, 3); },
       [](const El& e) { return e.sticky_edge == 255; }},
      {"reveal margin 12", [](El e) { return std::move(e).scroll().reveal_margin(12); },
       [](const El& e) { return e.reveal_margin_ == 12; }},
      {"reveal margin negative", [](El e) { return std::move(e).reveal_margin(-2); },
       [](const El& e) { return e.reveal_margin_ == 0; }},
      {"loop", [](El e) { return std::move(e).looping({.period = 0.8, .delay = 0.1}); },
       [](const El& e) { return e.loop_ && e.loop_->period == 0.8 && e.loop_->delay == 0.1; }},
      {"loop delay -0", [](El e) { return std::move(e).looping({.period = 1, .delay = -0.0}); },
       [](const El& e) { return e.loop_ != nullptr; }},
      {"loop period 0", [](El e) { return std::move(e).looping({.period = 0}); },
       [](const El& e) { return !e.loop_; }},
      {"loop period NaN", [](El e) { return std::move(e).looping({.period = kNaN}); },
       [](const El& e) { return !e.loop_; }},
      {"loop period infinite", [](El e) { return std::move(e).looping({.period = kInf}); },
       [](const El& e) { return !e.loop_; }},
      {"loop delay negative",
       [](El e) { return std::move(e).looping({.period = 1, .delay = -0.5}); },
       [](const El& e) { return !e.loop_; }},
      {"loop delay NaN", [](El e) { return std::move(e).looping({.period = 1, .delay = kNaN}); },
       [](const El& e) { return !e.loop_; }},
      {"a bad loop drops the one declared before",
       [](El e) { return std::move(e).looping({.period = 1}).looping({.period = -1}); },
       [](const El& e) { return !e.loop_; }},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(c.holds(c.build(el::col()))) << c.name;
  EXPECT_EQ(el::col().scroll_viewport, 2) << "no viewport by default";
}

// Springs reach the motion engine, which stops the process on a duration outside (0, 10000)
// seconds or a bounce outside (-1, 1): the builders that take one clean it into that range.
TEST(MotionBuilders, SpringsAreCleanedIntoTheMotionEnginesRange) {
  const float longest = std::nextafter(10000.0f, 0.0f), bounciest = std::nextafter(1.0f, 0.0f);
  struct Case {
    float duration, bounce;
    std::array<float, 2> cleaned;
  } cases[] = {
      {0.4f, 0.1f, {0.4f, 0.1f}},
      {1e30f, 0, {longest, 0}},
      {10000, -0.5f, {longest, -0.5f}},
      {0.3f, 2, {0.3f, bounciest}},
      {0.3f, -1, {0.3f, -bounciest}},
      {1e-30f, 0.2f, {1e-6f, 0.2f}},
      // What is not a positive number of seconds, or not a finite bounce, is no animation.
      {kInf, 0, {1e-6f, 0}},
      {0, 0.5f, {1e-6f, 0}},
      {-2, 0, {1e-6f, 0}},
      {kNaN, 0, {1e-6f, 0}},
      {0.3f, kNaN, {1e-6f, 0}},
      {0.3f, kInf, {1e-6f, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.duration << ", " << c.bounce);
    const El sprung = el::col().spring(c.duration, c.bounce);
    EXPECT_EQ(sprung.spring_, c.cleaned);

    GrowthSpec g;
    g.spring_duration = c.duration;
    g.spring_bounce = c.bounce;
    const El grown = el::col().growth(g);
    ASSERT_TRUE(grown.growth_);
    EXPECT_EQ((std::array{grown.growth_->spring_duration, grown.growth_->spring_bounce}),
              c.cleaned);

    motion::Transition t;
    t.enter_duration = t.exit_duration = c.duration;
    t.enter_bounce = t.exit_bounce = c.bounce;
    const El moved = el::col().transition(t);
    ASSERT_TRUE(moved.transition_);
    EXPECT_EQ((std::array{moved.transition_->enter_duration, moved.transition_->enter_bounce}),
              c.cleaned);
    EXPECT_EQ((std::array{moved.transition_->exit_duration, moved.transition_->exit_bounce}),
              c.cleaned);
  }
}

TEST(MotionBuilders, GrowthSettingsOtherThanTheSpringAreCleaned) {
  GrowthSpec g{0.3f, 0, kNaN, -4, kNaN, kNaN};
  g.reveal_cap = -1;
  const El e = el::col().growth(g);
  ASSERT_TRUE(e.growth_);
  EXPECT_EQ(e.growth_->max_lead, 0);
  EXPECT_EQ(e.growth_->min_lead, 0);
  EXPECT_EQ(e.growth_->lead_decay, 0);
  EXPECT_EQ(e.growth_->duration_scale, 1);
  EXPECT_EQ(e.growth_->reveal_cap, 0);
  // Usable values are kept, an unbounded lead too.
  const GrowthSpec usable{0.3f, 0.2f, kInf, 4, 100, 0.5f, 12, true, true};
  EXPECT_EQ(*el::col().growth(usable).growth_, usable);
}

TEST(VirtualBuilders, ClonesAndTheMemoComparisonSeeEverySetting) {
  const std::function<void(El&)> changes[] = {
      [](El& e) {
        e.spring_ = std::array{0.2f, 0.0f};
      },
      [](El& e) { e.row_set = 4; },
      [](El& e) { e.row_estimate = 3; },
      [](El& e) { e.fit_ratio = 2; },
      [](El& e) { e.zoom_ = 2; },
      [](El& e) { e.time_scale_ = 2; },
      [](El& e) { e.growth_row.kind = 0; },
      [](El& e) { e.scroll_viewport = 0; },
      [](El& e) { e.scroll_axes = element::ScrollAxes::Horizontal; },
      [](El& e) { e.edge_fade_ = 8; },
      [](El& e) { e.reveal_margin_ = 4; },
      [](El& e) { e.sticky_edge = 0; },
      [](El& e) { e.sticky_far = true; },
      [](El& e) { e.sticky_offset = 3; },
      [](El& e) { e.paint_mode = 0; },
      [](El& e) { e.virtual_stack = true; },
      [](El& e) { e.width_leads = true; },
      [](El& e) { e.no_motion = true; },
      [](El& e) { e.disabled = true; },
      [](El& e) { e.selectable = true; },
      [](El& e) { e.quiet_enter = true; },
      [](El& e) { e.hit_target = true; },
      [](El& e) { e.paint_mark = true; },
      [](El& e) { e.overlay = 1; },
      [](El& e) { e.growth_row_a = true; },
      [](El& e) { e.growth_row_b = true; },
      [](El& e) { e.growth_kind = true; },
      [](El& e) { e = std::move(e).fade_children(); },
      [](El& e) { e = std::move(e).cache_layer(); },
      [](El& e) { e = std::move(e).ride_trailing_edge(); },
      [](El& e) { e.row_source = Rc<RowSource>::make(); },
  };
  const El plain = el::col();
  for (size_t i = 0; i < std::size(changes); ++i) {
    El changed = el::col();
    changes[i](changed);
    EXPECT_FALSE(changed.same_settings(plain)) << i;
    EXPECT_TRUE(changed.clone().same_settings(changed)) << i;
  }
  const El spinning = el::col().looping({.period = 2, .shape = motion::loop_shape::Pulse{0, 1}});
  const El copy = spinning.clone();
  ASSERT_TRUE(copy.loop_);
  EXPECT_EQ(*copy.loop_, *spinning.loop_);
  EXPECT_NE(copy.loop_.get(), spinning.loop_.get()) << "the clone owns its loop";
  El nan = el::col();
  nan.fit_ratio = kNaN;
  EXPECT_FALSE(nan.same_settings(nan.clone())) << "a NaN always counts as changed";
}

TEST(TextLimits, MaxLinesWrapsAndTruncateLiftsIt) {
  const El clamped = el::text("a long text").truncate().max_lines(3);
  EXPECT_EQ(clamped.text->max_lines, 3u);
  EXPECT_TRUE(clamped.text->wrap);
  EXPECT_FALSE(clamped.text->truncate);
  const El truncated = el::text("a long text").max_lines(3).truncate();
  EXPECT_EQ(truncated.text->max_lines, 0u);
  EXPECT_FALSE(truncated.text->wrap);
  EXPECT_EQ(el::row().max_lines(2).text.get(), nullptr) << "no text part is made";
  // Clones of the part keep the limit.
  EXPECT_EQ(TextSpec(*clamped.text).max_lines, 3u);
}

TEST(TextLimits, MarksKeepTheirNameAndStayInsideTheText) {
  const El e = el::text("héllo").mark("greeting", 0, 3).mark("tail", 4, 99).mark("past", 50, 60);
  ASSERT_EQ(e.text->marks.size(), 3u);
  EXPECT_EQ(e.text->marks[0], (TextMark{"greeting", {0, 3}}));
  EXPECT_EQ(e.text->marks[1], (TextMark{"tail", {4, 6}}));
  EXPECT_EQ(e.text->marks[2], (TextMark{"past", {6, 6}}));
  EXPECT_EQ(TextSpec(*e.text).marks, e.text->marks);
}

TEST(ClipCorners, PerCornerRadiiAreCleanedAndReplacedByAUniformClip) {
  const El e = el::row().clip_corners({4, -2, kNaN, kInf});
  ASSERT_TRUE(e.visual && e.visual->clip_radii);
  EXPECT_EQ(*e.visual->clip_radii, (std::array<float, 4>{4, 0, 0, kInf}));
  ASSERT_TRUE(e.visual->clip);
  EXPECT_EQ(e.visual->clip->tag, Clip::kRounded) << "the content is clipped";
  const El uniform = e.clone().clip_rounded(6);
  EXPECT_FALSE(uniform.visual->clip_radii);
  EXPECT_EQ(uniform.visual->clip->radius, 6);
  EXPECT_TRUE(e.visual->clip_radii) << "the clone's part was copied before the change";

  EXPECT_FALSE(el::row().continuous_corners(false).visual) << "clearing makes no part";
  const El smooth = el::row().continuous_corners();
  ASSERT_TRUE(smooth.visual);
  EXPECT_TRUE(smooth.visual->continuous_corners);
  EXPECT_TRUE(VisualCold(*smooth.visual).continuous_corners);
  EXPECT_EQ(VisualCold(*e.visual).clip_radii, e.visual->clip_radii);
}

}  // namespace
}  // namespace quon
