// Anchored pop-ups that fit on neither side of their target get a size limit; those that fit
// on one side keep their size.
#include "quon/runtime/commit/compute.h"

#include <gtest/gtest.h>

#include <tuple>

#include "quon/element/text_builders.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/runtime.h"

namespace quon::runtime::commit {
namespace {

TEST(AnchorLimit, LimitsOnlyWhatFitsOnNeitherSide) {
  struct Case {
    float size, before, after, zoom;
    std::optional<float> limit;
  };
  const Case cases[] = {
      {300, 500, 200, 1, std::nullopt},  // fits above
      {150, 100, 200, 1, std::nullopt},  // fits below
      {600, 500, 200, 1, 499},           // floor(500 - 0.5)
      {260, 500, 200, 2, 249.5f},        // doubled to 520: limited to 499 / 2
      {240, 500, 200, 2, std::nullopt},  // doubled to 480: fits above
      {50, -20, -30, 1, 0},              // no room at all
  };
  for (const Case& c : cases)
    EXPECT_EQ(anchor_limit(c.size, c.before, c.after, c.zoom), c.limit) << c.size << " " << c.zoom;
}

struct App {
  float popup = 300;
};

// A button from 508 to 592 in an 800-point window: 500 points of room above it, 200 below.
El popup_view(const App& app, Cx&) {
  El popup = el::col().key("popup").w(100).h(app.popup).anchor("button", 0, 1, 0);
  popup.anchor_spec->fit = 1;
  return el::col()
      .key("root")
      .child(el::row().h(508))
      .child(el::row().key("button").w(80).h(84))
      .child(std::move(popup));
}

TEST(AnchorLimit, PopUpsAreLimitedInTheCommit) {
  struct Case {
    float popup, height;
  };
  for (const Case c : {Case{300, 300}, Case{600, 499}}) {
    Runtime<App> rt(App{c.popup}, popup_view, true, 400, 800, 1);
    rt.commit(Tx{});
    EXPECT_EQ(rt.nodes.back().key_path, "root/popup");
    EXPECT_EQ(rt.nodes.back().placed[3], c.height) << c.popup;
  }
}

struct Media {
  float width = 0, height = 0;
};

El media_view(const Media& m, Cx&) {
  return el::col().key("root").child(
      el::row().key("box").w(m.width).h(m.height).child(el::row().key("media").aspect_fit(2)));
}

TEST(FittedMedia, TakesTheLargestBoxOfItsRatioInTheCommit) {
  struct Case {
    Media box;
    float w, h;
  };
  for (const Case& c : {Case{{300, 100}, 200, 100}, Case{{200, 200}, 200, 100},
                        Case{{200, 100}, 200, 100}, Case{{50, 300}, 50, 25}}) {
    Runtime<Media> rt(c.box, media_view, true, 400, 400, 1);
    rt.commit(Tx{});
    const Node& media = rt.nodes.back();
    ASSERT_EQ(media.key_path, "root/box/media");
    EXPECT_EQ(media.placed[2], c.w) << c.box.width << "x" << c.box.height;
    EXPECT_EQ(media.placed[3], c.h) << c.box.width << "x" << c.box.height;
  }
}

El half_view(const Media&, Cx&) {
  return el::col().key("root").child(
      el::row().key("box").w_frac(0.5f).h(100).child(el::row().key("media").aspect_fit(2)));
}

TEST(FittedMedia, FollowsItsBoxThroughLayoutOnlyPasses) {
  Runtime<Media> rt(Media{}, half_view, true, 400, 400, 1);
  rt.commit(Tx{});
  const auto media = [&] { return rt.nodes.back().placed; };
  EXPECT_EQ(media()[2], 200);
  EXPECT_EQ(media()[3], 100);
  for (const auto& [width, w, h] : {std::tuple{160.0f, 80.0f, 40.0f}, {600.0f, 200.0f, 100.0f}}) {
    const uint64_t passes = rt.commit_state.front_passes;
    rt.viewport = {width, 400};
    rt.turn_state.relayout = true;
    rt.commit(Tx{});
    ASSERT_EQ(rt.commit_state.front_passes, passes) << "a layout-only pass";
    EXPECT_EQ(media()[2], w) << width;
    EXPECT_EQ(media()[3], h) << width;
  }
}

struct Pop {
  uint8_t side = 1;
};

// A button at (50, 100), 80 by 40, and a padded pop-up with one child anchored to it.
El anchored_view(const Pop& p, Cx&) {
  return el::col()
      .key("root")
      .child(el::row().h(100))
      .child(el::row().key("bar").child(el::row().w(50)).child(el::row().key("button").w(80).h(40)))
      .child(el::col()
                 .key("popup")
                 .w(60)
                 .h(30)
                 .padding(5)
                 .anchor("button", 4, p.side, 0)
                 .child(el::row().key("item").w(10).h(10)));
}

TEST(AnchoredPlacement, PopUpSitsAgainstItsTargetWithItsSubtree) {
  struct Case {
    uint8_t side;
    float x, y;
  };
  // Below: under the button's bottom plus the gap; above: its bottom the gap over the top;
  // right: beside its right edge.
  for (const Case& c : {Case{1, 50, 144}, Case{0, 50, 66}, Case{3, 134, 100}}) {
    Runtime<Pop> rt(Pop{c.side}, anchored_view, true, 400, 400, 1);
    rt.commit(Tx{});
    const Node& popup = rt.nodes[rt.nodes.size() - 2];
    const Node& item = rt.nodes.back();
    ASSERT_EQ(popup.key_path, "root/popup");
    EXPECT_EQ(popup.placed[0], c.x) << int(c.side);
    EXPECT_EQ(popup.placed[1], c.y) << int(c.side);
    EXPECT_EQ(item.placed[0], c.x + 5) << "the subtree moves along";
    EXPECT_EQ(item.placed[1], c.y + 5);
    EXPECT_EQ(popup.abs.y0, c.y);
    EXPECT_EQ(item.rect.x, 5) << "relative to the pop-up";
  }
}

struct Words {
  uint32_t lines = 0;
};

El clamp_view(const Words& w, Cx&) {
  return el::col().key("root").child(el::col().key("box").w(70).child(
      el::text("one two three four five six seven eight nine ten eleven twelve")
          .key("t")
          .wrap()
          .max_lines(w.lines)));
}

TEST(LineClamp, TextSpecLimitCutsTheLayoutInTheCommit) {
  Runtime<Words> free(Words{0}, clamp_view, true, 300, 300, 2);
  free.commit(Tx{});
  const Node& whole = free.nodes.back();
  ASSERT_TRUE(whole.text_layout);
  ASSERT_GT(whole.text_layout->lines.size(), 2u);
  EXPECT_FALSE(whole.elided);

  Runtime<Words> clamped(Words{2}, clamp_view, true, 300, 300, 2);
  clamped.commit(Tx{});
  const Node& cut = clamped.nodes.back();
  ASSERT_TRUE(cut.text_layout);
  EXPECT_EQ(cut.text_layout->lines.size(), 2u);
  ASSERT_TRUE(cut.elided);
  EXPECT_EQ(cut.elided->second, cut.text->content.size()) << "a clamp keeps no suffix";
  EXPECT_NE(cut.text->content[cut.elided->first - 1], ' ') << "no white space before the cut";
  EXPECT_LT(cut.placed[3], whole.placed[3]) << "the clamped text is shorter";
}

}  // namespace
}  // namespace quon::runtime::commit
