// Text that overflows its box: its glyphs are cut to the content box, with a soft edge where a
// fading end cuts it, and such a text paints into a group layer of its own.
#include <gtest/gtest.h>

#include <algorithm>

#include "quon/runtime/commit/text_layout.h"
#include "quon/runtime/paint/build.h"
#include "quon/runtime/paint/pack.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/print.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime::paint {
namespace text_overflow_test {
namespace {

class TextOverflow : public testing::TableTest {
 protected:
  // A one-line label at (20, 20), `width` points wide with 4-point side insets, at 15 points.
  uint32_t label(float width, std::string content, bool fading_end,
                 TextAlign align = TextAlign::Start) {
    const uint32_t i = add("t" + std::to_string(rt.nodes.size()));
    Node& n = rt.nodes[i];
    n.id += 100 * ++labels;  // fresh ids when a table rebuilds the tree
    n.abs = {20, 20, 20 + width, 44};
    n.content_inset = {4, 0, 4, 0};
    TextSpec& t = n.text.make_mut();
    t.content = std::move(content);
    t.font.size = 15;
    t.truncate_fade = fading_end;
    t.align = align;
    quon::motion::InsertSpec spec;
    spec.rect = {20, 20, width, 24};
    rt.scene.insert_delayed(n.id, spec, false, 0);
    commit::text_layout::lay_out_text(*rt.text, n, width - 8, rt.scale);
    return i;
  }
  void run() {
    rt.scene.present();
    PaintBuild b(rt);
    b.run();
    EXPECT_EQ(validate(rt.paint_state.paint), std::vector<std::string>{});
  }
  uint64_t labels = 0;
  std::vector<Instance> glyphs() const {
    std::vector<Instance> out;
    std::copy_if(rt.paint_state.paint.begin(), rt.paint_state.paint.end(), std::back_inserter(out),
                 [](const Instance& in) { return in.kind() == kGlyph; });
    return out;
  }
};

constexpr const char* kLong = "Push to talk, release to paste the words you said";

TEST_F(TextOverflow, AFadingEndCutsTheGlyphsAtTheContentBoxWithASoftEdge) {
  struct Case {
    const char* name;
    TextAlign align;
    float width;  // points
  };
  // Scale 2: the content box is 48..(40 + 2 width - 8) px; the fade is at most 15 x 1.5 x 2 =
  // 45 px, and never wider than the box.
  const Case cases[] = {
      {"start-aligned, faded at its end", TextAlign::Start, 120},
      {"end-aligned, faded at its start", TextAlign::End, 120},
      {"a box narrower than the fade", TextAlign::Start, 24},
  };
  for (const Case& c : cases) {
    rt.nodes.clear();
    paint::own(rt).paint.clear();
    const uint32_t i = label(c.width, kLong, true, c.align);
    ASSERT_GT(rt.nodes[i].text_layout->width, (c.width - 8) * 2) << c.name;
    run();
    const auto gs = glyphs();
    ASSERT_FALSE(gs.empty()) << c.name;
    const Box content{48, 40, 40 + 2 * c.width - 8, 88};
    const float len = std::min(45.0f, content.x1 - content.x0);
    std::array<float, 4> widths{};
    widths[c.align == TextAlign::End ? 0 : 2] = len;
    const auto want = pack_fade(widths, content, content);
    for (const Instance& g : gs) {
      EXPECT_EQ(g.clip, (std::array<float, 4>{content.x0, content.y0, content.x1, content.y1}))
          << c.name;
      EXPECT_EQ(g.fade, want) << c.name;
    }
    // The faded glyphs paint into a layer of the label's own, composited once.
    EXPECT_EQ(rt.paint_state.paint.front().kind(), kLayerBegin) << c.name;
  }
}

TEST_F(TextOverflow, ATextThatFitsIsNeverCutAtItsEnd) {
  label(200, "Paste", true);
  run();
  const auto gs = glyphs();
  ASSERT_FALSE(gs.empty());
  for (const Instance& g : gs) {
    EXPECT_EQ(g.clip[0], 48);
    EXPECT_EQ(g.clip[2], 432) << "cut no nearer than the laid-out content box";
    EXPECT_EQ(g.fade, (std::array<uint32_t, 4>{})) << "no soft edge";
  }
}

TEST_F(TextOverflow, PlainTextKeepsTheClipItInherited) {
  label(40, kLong, false);
  run();
  for (const Instance& g : glyphs())
    EXPECT_EQ(g.clip[2], kNoClip[2]);
}

}  // namespace
}  // namespace text_overflow_test
}  // namespace quon::runtime::paint
