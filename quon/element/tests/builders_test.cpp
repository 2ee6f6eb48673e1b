// Layout and visual builders: the inline path and the style's setters agree, input cleaning,
// and what the layout engine makes of the written styles.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "base/testing/allocation_count.h"
#include "quon/element/el.h"
#include "quon/element/visual.h"
#include "quon/layout/tests/test_host.h"

namespace quon {
namespace {

using layout::CompactStyle;
using layout::engine::Dimension;
using layout::engine::LengthPercentage;
using layout::engine::LengthPercentageAuto;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr Color kRed{1, 0, 0, 1};

struct StyleCase {
  const char* name;
  std::function<El(El)> builder;
  std::function<void(CompactStyle&)> setter;
  bool stays_inline;
};

std::vector<StyleCase> style_cases() {
  using S = CompactStyle;
  const auto pts = [](float v) { return Dimension::points(v); };
  return {
      {"w", [](El e) { return std::move(e).w(12); }, [&](S& s) { s.set_width(pts(12)); }, true},
      {"h", [](El e) { return std::move(e).h(7.3f); }, [&](S& s) { s.set_height(pts(7.3f)); },
       true},
      {"size", [](El e) { return std::move(e).size(3, 4); },
       [&](S& s) {
         s.set_width(pts(3));
         s.set_height(pts(4));
       },
       true},
      {"w_full", [](El e) { return std::move(e).w_full(); },
       [](S& s) { s.set_width(Dimension::percent(1)); }, true},
      {"h_full", [](El e) { return std::move(e).h_full(); },
       [](S& s) { s.set_height(Dimension::percent(1)); }, true},
      {"w_frac", [](El e) { return std::move(e).w_frac(0.25f); },
       [](S& s) { s.set_width(Dimension::percent(0.25f)); }, true},
      {"min_w", [](El e) { return std::move(e).min_w(5); }, [&](S& s) { s.set_min_width(pts(5)); },
       true},
      {"min_h", [](El e) { return std::move(e).min_h(5); }, [&](S& s) { s.set_min_height(pts(5)); },
       true},
      {"max_w", [](El e) { return std::move(e).max_w(50); },
       [&](S& s) { s.set_max_width(pts(50)); }, true},
      {"max_h", [](El e) { return std::move(e).max_h(50); },
       [&](S& s) { s.set_max_height(pts(50)); }, true},
      {"padding", [](El e) { return std::move(e).padding(3); },
       [](S& s) { s.set_padding_all(LengthPercentage::points(3)); }, true},
      {"px", [](El e) { return std::move(e).px(2); },
       [](S& s) {
         s.set_pad_left(2);
         s.set_pad_right(2);
       },
       true},
      {"py", [](El e) { return std::move(e).py(2); },
       [](S& s) {
         s.set_pad_top(2);
         s.set_pad_bottom(2);
       },
       true},
      {"pl pr pt pb", [](El e) { return std::move(e).pl(1).pr(2).pt(3).pb(4); },
       [](S& s) {
         s.set_pad_left(1);
         s.set_pad_right(2);
         s.set_pad_top(3);
         s.set_pad_bottom(4);
       },
       true},
      {"gap 8", [](El e) { return std::move(e).gap(8); }, [](S& s) { s.set_gap(8, 8); }, true},
      {"gap 0.5", [](El e) { return std::move(e).gap(0.5f); }, [](S& s) { s.set_gap(0.5f, 0.5f); },
       true},
      {"gap 0.1", [](El e) { return std::move(e).gap(0.1f); }, [](S& s) { s.set_gap(0.1f, 0.1f); },
       false},
      {"gaps row then column", [](El e) { return std::move(e).gaps(4, 16); },
       [](S& s) { s.set_gap(16, 4); }, true},
      {"gaps inexact", [](El e) { return std::move(e).gaps(4, 7.3f); },
       [](S& s) { s.set_gap(7.3f, 4); }, false},
      {"grow 1", [](El e) { return std::move(e).grow(1); }, [](S& s) { s.set_grow(1); }, true},
      {"grow 0.3", [](El e) { return std::move(e).grow(0.3f); }, [](S& s) { s.set_grow(0.3f); },
       false},
      {"shrink", [](El e) { return std::move(e).shrink(); },
       [&](S& s) {
         s.set_flex_shrink(1);
         s.set_min_width(pts(0));
       },
       true},
      {"mt 0", [](El e) { return std::move(e).mt(0); }, [](S&) {}, true},
      {"mb -0", [](El e) { return std::move(e).mb(-0.0f); }, [](S&) {}, true},
      {"mt 4", [](El e) { return std::move(e).mt(4); }, [](S& s) { s.set_margin_top(4); }, false},
      {"mb ml mr", [](El e) { return std::move(e).mb(1).ml(2).mr(3); },
       [](S& s) {
         s.set_margin_bottom(1);
         s.set_margin_left(2);
         s.set_margin_right(3);
       },
       false},
      {"mx", [](El e) { return std::move(e).mx(6); },
       [](S& s) { s.set_margin_x(LengthPercentageAuto::points(6)); }, false},
      {"my", [](El e) { return std::move(e).my(6); },
       [](S& s) { s.set_margin_y(LengthPercentageAuto::points(6)); }, false},
      {"pin all absent", [](El e) { return std::move(e).pin({}, {}, {}, {}); },
       [](S& s) { s.set_absolute_inset({}, {}, {}, {}); }, true},
      {"pin left and right", [](El e) { return std::move(e).pin(0, {}, 0, {}); },
       [](S& s) { s.set_absolute_inset(0, 0, {}, {}); }, false},
      {"absolute", [](El e) { return std::move(e).absolute(10, 20); },
       [](S& s) { s.set_absolute_inset(10, {}, 20, {}); }, false},
  };
}

TEST(LayoutBuilders, InlineWriteAndSetterGiveTheSameFullStyle) {
  for (const StyleCase& c : style_cases()) {
    El built = c.builder(El());
    CompactStyle set;
    c.setter(set);
    EXPECT_EQ(built.style.engine_style(), set.engine_style()) << c.name;
    EXPECT_EQ(built.style.has_cold(), !c.stays_inline) << c.name;
  }
}

// A rare-part setting that no builder touches.
El with_border(El e) {
  e.style.modify_cold([](layout::engine::Style& s) { s.border.top = LengthPercentage::points(1); });
  return e;
}

TEST(LayoutBuilders, AfterTheRarePartExistsEveryBuilderGivesTheInlineResult) {
  for (const StyleCase& c : style_cases()) {
    // The same two changes in both orders: first through the rare part, then inline and expanded.
    El cold_first = c.builder(with_border(El()));
    El inline_first = with_border(c.builder(El()));
    ASSERT_TRUE(cold_first.style.has_cold()) << c.name;
    EXPECT_EQ(cold_first.style.engine_style(), inline_first.style.engine_style()) << c.name;
  }
}

TEST(LayoutBuilders, InlinePathAllocatesNothing) {
  for (const StyleCase& c : style_cases()) {
    if (!c.stays_inline) continue;
    El e;
    const size_t before = base::testing::allocation_count();
    e = c.builder(std::move(e));
    EXPECT_EQ(base::testing::allocation_count(), before) << c.name;
  }
}

TEST(LayoutBuilders, GrowingMeansShrinkOneAndZeroBasis) {
  const auto grown = El().grow(1).style.engine_style();
  EXPECT_EQ(grown.flex_grow, 1.0f);
  EXPECT_EQ(grown.flex_shrink, 1.0f);
  EXPECT_EQ(grown.flex_basis, Dimension::points(0));
  const auto plain = El().style.engine_style();
  EXPECT_EQ(plain.flex_grow, 0.0f);
  EXPECT_EQ(plain.flex_shrink, 0.0f);
  EXPECT_EQ(plain.flex_basis, Dimension::auto_());
  const auto shrunk = El().shrink().style.engine_style();
  EXPECT_EQ(shrunk.flex_shrink, 1.0f);
  EXPECT_EQ(shrunk.flex_grow, 0.0f);
  EXPECT_EQ(shrunk.min_size.width, Dimension::points(0));
  EXPECT_EQ(shrunk.flex_basis, Dimension::auto_());
}

TEST(LayoutBuilders, PinSetsPresentInsetsAndLeavesTheOthersAutomatic) {
  const auto s = El().pin(0, std::nullopt, 0, std::nullopt).style.engine_style();
  EXPECT_EQ(s.position, layout::engine::Position::Absolute);
  EXPECT_EQ(s.inset.left, LengthPercentageAuto::points(0));
  EXPECT_EQ(s.inset.right, LengthPercentageAuto::points(0));
  EXPECT_TRUE(s.inset.top.is_auto());
  EXPECT_TRUE(s.inset.bottom.is_auto());
}

TEST(LayoutBuilders, ColumnAndRowSetTheFlexDirectionOnBothPaths) {
  EXPECT_EQ(el::col().style.engine_style().flex_direction, layout::engine::FlexDirection::Column);
  EXPECT_EQ(El().mt(2).col().style.engine_style().flex_direction,
            layout::engine::FlexDirection::Column);
  EXPECT_EQ(el::col().row().style.engine_style().flex_direction,
            layout::engine::FlexDirection::Row);
}

// Lays an element tree out in the engine's test host at the given root size.
struct Laid {
  layout::testing::TestTree tree;
  std::vector<layout::engine::NodeId> ids;  // in pre-order
};

layout::engine::NodeId add_tree(Laid& out, const El& e) {
  std::vector<layout::engine::NodeId> kids;
  const size_t slot = out.ids.size();
  out.ids.push_back(0);
  for (const El& c : e.children_)
    kids.push_back(add_tree(out, c));
  const auto id = out.tree.add(e.style.engine_style(), kids);
  out.ids[slot] = id;
  return id;
}

Laid lay_out(const El& root, float w, float h) {
  Laid out;
  const auto id = add_tree(out, root);
  out.tree.compute(id, {layout::engine::AvailableSpace::definite(w),
                        layout::engine::AvailableSpace::definite(h)});
  return out;
}

TEST(LayoutBuilders, SpacersShareTheSpaceLeftBetweenFixedChildren) {
  const El one = el::row().w(300).h(20).child(El().w(50)).child(el::spacer()).child(El().w(70));
  Laid a = lay_out(one, 300, 20);
  EXPECT_EQ(a.tree.layout(a.ids[2]).size.width, 180.0f);
  EXPECT_EQ(a.tree.layout(a.ids[3]).location.x, 230.0f);

  const El two = el::row().w(300).h(20).child(el::spacer()).child(El().w(100)).child(el::spacer());
  Laid b = lay_out(two, 300, 20);
  EXPECT_EQ(b.tree.layout(b.ids[1]).size.width, 100.0f);
  EXPECT_EQ(b.tree.layout(b.ids[3]).size.width, 100.0f);
  EXPECT_EQ(b.tree.layout(b.ids[2]).location.x, 100.0f);
}

TEST(LayoutBuilders, InexactGapStillLaysOutExactly) {
  const El e = el::row().gap(0.1f).child(El().w(10)).child(El().w(10));
  ASSERT_TRUE(e.style.has_cold());
  Laid l = lay_out(e, 100, 10);
  EXPECT_FLOAT_EQ(l.tree.layout(l.ids[2]).location.x, 10.1f);
}

TEST(LayoutBuilders, FractionOfTheWidthIsThatShareOfTheParent) {
  const El e = el::row().w(240).child(El().w_frac(0.5f).h(1)).child(El().w_full().h(1));
  Laid l = lay_out(e, 240, 10);
  EXPECT_EQ(l.tree.layout(l.ids[1]).size.width, 120.0f);
  EXPECT_EQ(l.tree.layout(l.ids[2]).size.width, 240.0f);
}

TEST(VisualBuilders, CleaningRules) {
  struct Case {
    const char* name;
    std::function<El(El)> build;
    std::function<bool(const El&)> holds;
  };
  const auto clip = [](const El& e) { return e.visual->clip->radius; };
  const Case cases[] = {
      {"clip radius -3 is 0", [](El e) { return std::move(e).clip_rounded(-3); },
       [&](const El& e) { return clip(e) == 0.0f && e.visual->clip->tag == Clip::kRounded; }},
      {"clip radius NaN is 0", [](El e) { return std::move(e).clip_rounded(kNaN); },
       [&](const El& e) { return clip(e) == 0.0f; }},
      {"clip radius +inf stays", [](El e) { return std::move(e).clip_rounded(kInf); },
       [&](const El& e) { return clip(e) == kInf; }},
      {"clip radius 5", [](El e) { return std::move(e).clip_rounded(5); },
       [&](const El& e) { return clip(e) == 5.0f; }},
      {"clip clears the fade clip",
       [](El e) {
         e.visual_mut().clip_fade = ClipFade{1, {1, 2, 3, 4}};
         return std::move(e).clip_rounded(2);
       },
       [](const El& e) { return !e.visual->clip_fade; }},
      {"corner radius -2 and NaN are 0",
       [](El e) {
         return std::move(e).corners({-2, kNaN, 3, 0});
       },
       [](const El& e) {
         return e.radii == motion::Corners{0, 0, 3, 0};
       }},
      {"rounded NaN is 0", [](El e) { return std::move(e).rounded(kNaN); },
       [](const El& e) { return e.radii == motion::Corners{}; }},
      {"enter delay -1 is 0", [](El e) { return std::move(e).enter_delay(-1); },
       [](const El& e) { return e.visual->enter_delay == 0.0f; }},
      {"enter delay NaN is 0", [](El e) { return std::move(e).enter_delay(kNaN); },
       [](const El& e) { return e.visual->enter_delay == 0.0f; }},
      {"enter delay inf is 0", [](El e) { return std::move(e).enter_delay(kInf); },
       [](const El& e) { return e.visual->enter_delay == 0.0f; }},
      {"enter delay 0.25 stays", [](El e) { return std::move(e).enter_delay(0.25f); },
       [](const El& e) { return e.visual->enter_delay == 0.25f; }},
      {"blur 0 on a plain element makes no part",
       [](El e) { return std::move(e).backdrop_blur(0); }, [](const El& e) { return !e.visual; }},
      {"blur NaN on a plain element makes no part",
       [](El e) { return std::move(e).backdrop_blur(kNaN); },
       [](const El& e) { return !e.visual; }},
      {"blur inf is off", [](El e) { return std::move(e).shadow(kRed, 1, 1).backdrop_blur(kInf); },
       [](const El& e) { return e.visual->backdrop_blur == 0.0f; }},
      {"blur -4 turns a blur off",
       [](El e) { return std::move(e).backdrop_blur(6).backdrop_blur(-4); },
       [](const El& e) { return e.visual && e.visual->backdrop_blur == 0.0f; }},
      {"blur 6", [](El e) { return std::move(e).backdrop_blur(6); },
       [](const El& e) { return e.visual->backdrop_blur == 6.0f; }},
      {"dash 4 gap 0 on a plain element makes no part",
       [](El e) { return std::move(e).border_dash(4, 0); }, [](const El& e) { return !e.visual; }},
      {"dash 4 gap 2", [](El e) { return std::move(e).border_dash(4, 2); },
       [](const El& e) {
         return e.visual->dash == Dash{4, 2};
       }},
      {"dash then gap 0 turns it off",
       [](El e) { return std::move(e).border_dash(4, 2).border_dash(4, 0); },
       [](const El& e) { return e.visual && !e.visual->dash; }},
      {"dash back on", [](El e) { return std::move(e).border_dash(4, 0).border_dash(4, 2); },
       [](const El& e) {
         return e.visual->dash == Dash{4, 2};
       }},
      {"dash -0 is off", [](El e) { return std::move(e).border_dash(-0.0f, 2); },
       [](const El& e) { return !e.visual; }},
      {"dash NaN is off", [](El e) { return std::move(e).border_dash(kNaN, 2); },
       [](const El& e) { return !e.visual; }},
      {"dash inf is off", [](El e) { return std::move(e).border_dash(2, kInf); },
       [](const El& e) { return !e.visual; }},
      {"subnormal dash passes", [](El e) { return std::move(e).border_dash(1e-40f, 2); },
       [](const El& e) { return e.visual && e.visual->dash->dash == 1e-40f; }},
      {"border clears the second colour",
       [](El e) {
         e.visual_mut().border_color_alt = kRed;
         return std::move(e).border(kRed, 2);
       },
       [](const El& e) {
         return !e.visual->border_color_alt && e.border_width == 2 && e.border_color == kRed;
       }},
      {"border on a plain element makes no part", [](El e) { return std::move(e).border(kRed, 1); },
       [](const El& e) { return !e.visual; }},
      {"shadow appends in order",
       [](El e) { return std::move(e).shadow(kRed, 4, 6).shadow(kRed, 1, 2); },
       [](const El& e) {
         return e.visual->shadows ==
                std::vector<Shadow>{{0, 4, 6, 0, kRed, false}, {0, 1, 2, 0, kRed, false}};
       }},
      {"outline", [](El e) { return std::move(e).outline(kRed, 2, 1); },
       [](const El& e) {
         return e.visual->outline == Outline{kRed, 2, 1};
       }},
      {"group opacity stored as given", [](El e) { return std::move(e).group_opacity(0.5f, kNaN); },
       [](const El& e) {
         return (*e.visual->group_opacity)[0] == 0.5f && std::isnan((*e.visual->group_opacity)[1]);
       }},
      {"gradient replaced",
       [](El e) { return std::move(e).gradient(kRed, kRed).gradient({}, kRed); },
       [](const El& e) {
         return *e.visual->gradient == ColorPair{{}, kRed};
       }},
      {"pixels default to fill", [](El e) { return std::move(e).pixels(Pixels{}); },
       [](const El& e) { return e.visual->pixels && e.visual->fit == Fit::Fill; }},
      {"pixels with cover", [](El e) { return std::move(e).pixels_fit(Pixels{}, 1); },
       [](const El& e) { return e.visual->fit == Fit::Cover; }},
      {"dash phase NaN on a plain element makes no part",
       [](El e) { return std::move(e).dash_phase(kNaN); }, [](const El& e) { return !e.visual; }},
      {"dash phase inf is 0", [](El e) { return std::move(e).border_dash(4, 2).dash_phase(kInf); },
       [](const El& e) { return e.visual->dash_phase == 0.0f; }},
      {"dash phase -1.5 stays", [](El e) { return std::move(e).dash_phase(-1.5f); },
       [](const El& e) { return e.visual->dash_phase == -1.5f; }},
      {"effect stored",
       [](El e) {
         return std::move(e).effect(el::effect::EffectSlot::with(3, {1, 2, 3, 4}, true));
       },
       [](const El& e) {
         return e.visual->effect == el::effect::EffectSlot::with(3, {1, 2, 3, 4}, true);
       }},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(c.holds(c.build(El()))) << c.name;
}

TEST(VisualBuilders, PixelsShareBothCountedHalves) {
  auto source = std::shared_ptr<live::Source>(new live::Source);
  Pixels p{nullptr, source, 7};
  El a = El().pixels(p);
  EXPECT_EQ(source.use_count(), 3);  // here, in p and in the element
  El b = a.clone().shadow(kRed, 1, 1);
  EXPECT_EQ(source.use_count(), 4);
  a = El();
  EXPECT_EQ(source.use_count(), 3);
  EXPECT_EQ(b.visual->pixels->id, 7u);
}

TEST(VisualBuilders, CopiedVisualPartKeepsTheEffectAndDashPhase) {
  El a = El().effect(el::effect::EffectSlot::with(3, {0, -0.0f, 1, 2}, false)).dash_phase(4);
  // A shadow on the shared part copies it first.
  El b = a.clone().shadow(kRed, 1, 1);
  ASSERT_NE(a.visual.get(), b.visual.get());
  EXPECT_EQ(b.visual->effect, a.visual->effect);
  EXPECT_EQ(b.visual->dash_phase, 4.0f);
}

TEST(VisualBuilders, TransitionIsCopiedIntoItsOwnRecord) {
  motion::Transition t;
  t.exit.scale = 0.95f;
  El e = El().transition(t);
  t.exit.scale = 1.0f;
  ASSERT_TRUE(e.transition_);
  EXPECT_EQ(e.transition_->exit.scale, 0.95f);
}

TEST(GradientStops, NormalisationTable) {
  const GradientKind linear{GradientKind::kLinear, {90, 0, 0, 0}};
  const Color a{1, 0, 0, 1}, b{0, 1, 0, 1}, c{0, 0, 1, 1};
  struct Case {
    const char* name;
    std::vector<GradientStop> in;
    std::optional<std::vector<GradientStop>> out;
  };
  std::vector<GradientStop> ten;
  for (int i = 9; i >= 0; --i)
    ten.push_back({float(i) / 10.0f, Color{float(i), 0, 0, 1}});
  std::vector<GradientStop> lowest;
  for (int i = 0; i < 8; ++i)
    lowest.push_back({float(i) / 10.0f, Color{float(i), 0, 0, 1}});
  const Case cases[] = {
      {"nothing", {}, std::nullopt},
      {"only unusable", {{kNaN, a}, {kInf, b}, {-kInf, c}}, std::nullopt},
      {"single stop spans the range", {{0.3f, a}}, std::vector<GradientStop>{{0, a}, {1, a}}},
      {"clamped, sorted, NaN dropped",
       {{1.5f, a}, {-0.2f, b}, {kNaN, c}},
       std::vector<GradientStop>{{0, b}, {1, a}}},
      {"ties keep input order",
       {{0.5f, a}, {0.5f, b}, {0.2f, c}},
       std::vector<GradientStop>{{0.2f, c}, {0.5f, a}, {0.5f, b}}},
      {"negative zero before zero",
       {{0.0f, a}, {-0.0f, b}},
       std::vector<GradientStop>{{-0.0f, b}, {0.0f, a}}},
      {"ten stops keep the eight lowest", ten, lowest},
  };
  for (const Case& k : cases) {
    const auto g = el::normalize_gradient_stops(linear, k.in);
    ASSERT_EQ(g.has_value(), k.out.has_value()) << k.name;
    if (!g) continue;
    EXPECT_EQ(g->kind, linear) << k.name;
    ASSERT_EQ(g->stops.size(), k.out->size()) << k.name;
    for (size_t i = 0; i < g->stops.size(); ++i) {
      EXPECT_EQ(std::bit_cast<uint32_t>(g->stops[i].position),
                std::bit_cast<uint32_t>((*k.out)[i].position))
          << k.name << " stop " << i;
      EXPECT_EQ(g->stops[i].color, (*k.out)[i].color) << k.name << " stop " << i;
    }
  }
}

}  // namespace
}  // namespace quon
