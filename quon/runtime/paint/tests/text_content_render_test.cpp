// Text content drawn by the renderer on the built-in backend from real Inter layouts: a pill's
// chip washed in its tint, an inline image placed through the image store, and list markers
// in their marker colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "quon/media/image_atlas.h"
#include "quon/render/testing/fixture.h"
#include "quon/runtime/commit/text_layout.h"
#include "quon/runtime/paint/build.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime::paint {
namespace text_content_render_test {
namespace {

// A 16 × 16 badge: a green disc with a white centre on transparent texels.
std::shared_ptr<const std::vector<uint8_t>> badge() {
  auto px = std::make_shared<std::vector<uint8_t>>(16 * 16 * 4, 0);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const float dx = x + 0.5f - 8, dy = y + 0.5f - 8, d2 = dx * dx + dy * dy;
      if (d2 > 64) continue;
      uint8_t* p = &(*px)[size_t(y * 16 + x) * 4];
      const bool centre = d2 < 9;
      p[0] = centre ? 255 : 40;
      p[1] = centre ? 255 : 190;
      p[2] = centre ? 255 : 90;
      p[3] = 255;
    }
  }
  return px;
}

class TextContentRender : public testing::TableTest {
 protected:
  TextContentRender() { settle::own(rt).image_atlas = store; }
  uint32_t text(quon::motion::Rect r, std::string content) {
    const uint32_t i = add("t" + std::to_string(rt.nodes.size()));
    Node& n = rt.nodes[i];
    n.abs = {r.x, r.y, r.x + r.w, r.y + r.h};
    TextSpec& t = n.text.make_mut();
    t.content = std::move(content);
    t.font.size = 15;
    t.wrap = true;
    t.color = {0.9f, 0.9f, 0.92f, 1};
    quon::motion::InsertSpec spec;
    spec.rect = r;
    rt.scene.insert_delayed(n.id, spec, false, 0);
    return i;
  }
  std::shared_ptr<media::ImageAtlas> store = std::make_shared<media::ImageAtlas>();
};

TEST_F(TextContentRender, ChipsInlineImagesAndListMarkers) {
  // A pill over "Ana", tinted orange, and an inline badge between "the" and "draft".
  const std::string line = "Ask Ana about the \uFFFC draft";
  const uint32_t a = text({10, 8, 280, 24}, line);
  {
    Node& n = rt.nodes[a];
    TextSpec& t = n.text.make_mut();
    t.pills.push_back({"ana", nullptr, std::nullopt, 4, 7});
    t.pill_tint = Color{1, 0.45f, 0.1f, 1};
    const uint64_t image = rt.text->add_inline_image({0xBAD6E, 16, 16, badge()});
    const text::InlineBox box{uint32_t(line.find("\uFFFC")), 16, image};
    text::LayoutRequest r;
    r.text = t.content;
    r.font = &t.font;
    r.scale = rt.scale;
    r.boxes = std::span(&box, 1);
    n.text_layout = rt.text->layout_cached(r);
  }
  // Numbered items around a nested bullet, their markers in green at 0.9.
  const uint32_t b = text({10, 40, 280, 100}, "Hold the key\nSpeak\nA nested note\nRelease");
  {
    TextSpec& t = rt.nodes[b].text.make_mut();
    t.blocks = {{2, 0}, {2, 0}, {1, 1}, {2, 0}};
    t.marker_color = Color{0.2f, 0.85f, 0.4f, 0.9f};
    commit::text_layout::lay_out_text(*rt.text, rt.nodes[b], 280, rt.scale);
  }
  rt.scene.present();
  PaintBuild(rt).run();
  ASSERT_EQ(std::count_if(rt.paint_state.paint.begin(), rt.paint_state.paint.end(),
                          [](const Instance& in) { return in.kind() == kImage; }),
            1);

  render::testing::RenderContext c(gpu::TextureFormat::Rgba8UnormSrgb);
  gpu::testing::expect_golden(
      c.render(rt.paint_state.paint, 600, 300, gpu::Color{0.02, 0.02, 0.03, 1}, &rt.text->atlas(),
               store->pages().get()),
      std::string(VORLANE_SOURCE_DIR) + "/quon/runtime/paint/tests/goldens",
      "text_content_rendered");
}

}  // namespace
}  // namespace text_content_render_test
}  // namespace quon::runtime::paint
