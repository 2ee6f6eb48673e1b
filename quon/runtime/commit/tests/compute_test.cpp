// Layout in the commit: anchored pop-ups that fit on neither side of their target get a size
// limit (those that fit on one side keep theirs), media fitted or sized by their pixels, the
// content of horizontally scrolling viewports, and clamped text.
#include "quon/runtime/commit/compute.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "quon/element/text_builders.h"
#include "quon/media/pixels.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/flatten.h"
#include "quon/runtime/commit/node_cold.h"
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
  float zoom = 1;
};

// A button from 508 to 592 in an 800-point window: 500 points of room above it, 200 below.
// With its holder zoomed by 2 about the holder's centre (200, 296) it shows from 720 to 888,
// which leaves 712 points above it and none below.
El popup_view(const App& app, Cx&) {
  El popup = el::col().key("popup").w(100).h(app.popup).anchor("button", 0, 1, 0);
  popup.anchor_spec->fit = 1;
  return el::col()
      .key("root")
      .child(el::col()
                 .key("holder")
                 .zoom(app.zoom)
                 .child(el::row().h(508))
                 .child(el::row().key("button").w(80).h(84)))
      .child(std::move(popup));
}

TEST(AnchorLimit, PopUpsAreLimitedInTheCommitAtTheirTargetsZoom) {
  const struct {
    App app;
    float height;
  } cases[] = {
      {{300, 1}, 300},     // fits above
      {{600, 1}, 499},     // floor(500 - 0.5)
      {{300, 2}, 300},     // shows as 600: fits above
      {{400, 2}, 355.5f},  // shows as 800: floor(712 - 0.5) / 2
  };
  for (const auto& c : cases) {
    Runtime<App> rt(c.app, popup_view, true, 400, 800, 1);
    rt.commit(Tx{});
    ASSERT_EQ(rt.nodes.back().key_path, "root/popup");
    EXPECT_EQ(rt.nodes.back().placed[3], c.height) << c.app.popup << " at zoom " << c.app.zoom;
  }
}

TEST(AnchorLimit, ALayoutOnlyPassLimitsThePopUpAfreshForTheNewRoom) {
  Runtime<App> rt(App{600, 1}, popup_view, true, 400, 800, 1);
  rt.commit(Tx{});
  EXPECT_EQ(rt.nodes.back().placed[3], 499);
  // Taller windows leave 600 and then 700 points below the button: the pop-up fits there
  // whole; back in 800 points it is held to the 500 above again.
  for (const auto& [height, popup] : {std::pair{1200.0f, 600.0f}, {1300, 600}, {800, 499}}) {
    const uint64_t passes = rt.commit_state.front_passes;
    rt.viewport = {400, height};
    frame::own(rt).relayout = true;
    rt.commit(Tx{});
    ASSERT_EQ(rt.commit_state.front_passes, passes) << "a layout-only pass";
    EXPECT_EQ(rt.nodes.back().placed[3], popup) << height;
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
    frame::own(rt).relayout = true;
    rt.commit(Tx{});
    ASSERT_EQ(rt.commit_state.front_passes, passes) << "a layout-only pass";
    EXPECT_EQ(media()[2], w) << width;
    EXPECT_EQ(media()[3], h) << width;
  }
}

Pixels pixels_of(uint32_t w, uint32_t h) {
  Pixels p = media::new_pixels();
  media::set(p, w, h, std::vector<uint8_t>(size_t{w} * h * 4));
  return p;
}

struct Picture {
  uint32_t pixels_w = 200, pixels_h = 100;
  std::optional<float> w, h;
  bool in_row = false;
};

El picture_view(const Picture& p, Cx&) {
  El picture = el::row().key("picture").pixels(pixels_of(p.pixels_w, p.pixels_h));
  if (p.w) picture = std::move(picture).w(*p.w);
  if (p.h) picture = std::move(picture).h(*p.h);
  El box = p.in_row ? el::row() : el::col();
  return el::col().key("root").child(
      std::move(box).key("box").w(300).h(300).child(std::move(picture)));
}

TEST(PixelAspect, AnAutomaticSideFollowsThePixelsProportions) {
  const struct {
    const char* what;
    Picture picture;
    float w, h;
    uint32_t flag;
    float ratio;
  } cases[] = {
      {"automatic height", {200, 100, 100.0f, std::nullopt, false}, 100, 50, 1, 2},
      {"automatic width", {200, 100, std::nullopt, 30.0f, true}, 60, 30, 1, 2},
      {"no pixels yet", {0, 50, 100.0f, std::nullopt, false}, 100, 0, 1, 0},
      {"both sides set", {200, 100, 100.0f, 100.0f, false}, 100, 100, 0, 0},
  };
  for (const auto& c : cases) {
    Runtime<Picture> rt(c.picture, picture_view, true, 400, 400, 1);
    rt.commit(Tx{});
    const Node& picture = rt.nodes.back();
    ASSERT_EQ(picture.key_path, "root/box/picture");
    EXPECT_EQ(picture.placed[2], c.w) << c.what;
    EXPECT_EQ(picture.placed[3], c.h) << c.what;
    const NodeCold& cold = NodeCold::of(picture.cold);
    EXPECT_EQ(cold.aspect_from_pixels.flag, c.flag) << c.what;
    EXPECT_EQ(cold.aspect_from_pixels.ratio, c.ratio) << c.what;
  }
  // Both sides automatic: the pixels decide nothing, and the node needs no rare part.
  Runtime<Picture> rt(Picture{}, picture_view, true, 400, 400, 1);
  rt.commit(Tx{});
  EXPECT_FALSE(rt.nodes.back().cold);

  EXPECT_EQ(flatten::pixel_ratio(pixels_of(300, 200)), 1.5f);
  EXPECT_EQ(flatten::pixel_ratio(pixels_of(0, 200)), 0);
  EXPECT_EQ(flatten::pixel_ratio(pixels_of(300, 0)), 0);
  EXPECT_EQ(flatten::pixel_ratio(Pixels{}), 0);
}

// A viewport 100 by 80 that scrolls along `axes`, its children each holding a box of the given
// width and 10 points tall.
struct Strip {
  element::ScrollAxes axes = element::ScrollAxes::Horizontal;
  std::vector<float> contents;
};

El strip_view(const Strip& s, Cx&) {
  El viewport = el::col().key("viewport").w(100).h(80).scroll(s.axes);
  for (size_t i = 0; i < s.contents.size(); ++i)
    viewport = std::move(viewport).child(
        el::col().key("c" + std::to_string(i)).child(el::row().w(s.contents[i]).h(10)));
  return el::col().key("root").child(std::move(viewport));
}

TEST(ScrollContent, HorizontalViewportsLetTheirContentBeAsWideAsItNeeds) {
  using Rect = std::array<float, 4>;
  using enum element::ScrollAxes;
  const struct {
    const char* what;
    Strip strip;
    std::vector<Rect> children;  // x, y, width, height inside the viewport
  } cases[] = {
      {"a wide only child", {Horizontal, {300}}, {{0, 0, 300, 80}}},
      {"a narrow only child fills the viewport", {Horizontal, {40}}, {{0, 0, 100, 80}}},
      {"both axes: the only child keeps its height", {Both, {300}}, {{0, 0, 300, 10}}},
      {"several children side by side",
       {Horizontal, {300, 40}},
       {{0, 0, 300, 80}, {300, 0, 40, 80}}},
      {"both axes: several children stay stacked",
       {Both, {300, 40}},
       {{0, 0, 300, 10}, {0, 10, 40, 10}}},
      {"a vertical viewport stretches its content", {Vertical, {300}}, {{0, 0, 100, 10}}},
  };
  for (const auto& c : cases) {
    Runtime<Strip> rt(c.strip, strip_view, true, 400, 400, 1);
    rt.commit(Tx{});
    for (size_t i = 0; i < c.children.size(); ++i) {
      const std::string path = "root/viewport/c" + std::to_string(i);
      const auto at = std::ranges::find(rt.nodes, path, &Node::key_path);
      ASSERT_NE(at, rt.nodes.end()) << path;
      const Rect rect{at->rect.x, at->rect.y, at->rect.w, at->rect.h};
      EXPECT_EQ(rect, c.children[i]) << c.what << ": " << path;
    }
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
