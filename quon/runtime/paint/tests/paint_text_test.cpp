// A paint list built by the paint walk from real Inter text (a paragraph with a hovered link,
// a selection and a caret), drawn by the renderer on the built-in backend.
#include <gtest/gtest.h>

#include "quon/render/testing/fixture.h"
#include "quon/runtime/commit/text_layout.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/build.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/selection/links.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::render::testing {
namespace {

TEST(PaintText, ParagraphWithLinkSelectionAndCaret) {
  runtime::Core rt(runtime::testing::shared_text(), true, 300, 100, 2);
  runtime::Node n;
  n.key_path = "field";
  n.id = 1;
  n.abs = {0, 0, 260, 80};
  const std::string content = "Dictate anywhere: hold the key, speak, and read the guide.";
  TextSpec& t = n.text.make_mut();
  t.content = content;
  t.font.size = 15;
  t.wrap = true;
  t.color = {0.9f, 0.9f, 0.92f, 1};
  const uint32_t link = uint32_t(content.find("the guide"));
  t.links.push_back({"https://example.invalid/guide", {}, {}, "link", link, link + 9, {}, {}, {}});
  text::Span blue;
  blue.start = link;
  blue.end = link + 9;
  blue.color = text::Color{0.25f, 0.5f, 1, 1};
  t.spans.push_back(blue);
  InputSpec& in = n.input.emplace();
  in.edit = edit::TextEdit(content);
  in.edit.focused = true;
  in.edit.anchor = 18;
  in.edit.caret = 30;
  in.selection_color = {0.25f, 0.5f, 1, 0.35f};
  rt.nodes.push_back(std::move(n));
  runtime::commit::text_layout::lay_out_text(*rt.text, rt.nodes[0], 260, rt.scale);
  const runtime::Box over =
      runtime::selection::links::link_boxes(rt, 0, rt.nodes[0].abs).at(0).rect;
  runtime::input::PointerState& p = quon::runtime::input::own(rt).pointer;
  p.inside = true;
  p.x = (over.x0 + over.x1) / 2;
  p.y = (over.y0 + over.y1) / 2;
  p.hover_key = "field";
  quon::motion::InsertSpec spec;
  spec.rect = {20, 10, 260, 80};
  rt.scene.insert_delayed(1, spec, false, 0);
  rt.scene.present();
  runtime::paint::PaintBuild(rt).run();
  ASSERT_FALSE(rt.paint_state.paint.empty());

  RenderContext c(gpu::TextureFormat::Rgba8UnormSrgb);
  expect_golden(
      c.render(rt.paint_state.paint, 600, 200, gpu::Color{0.02, 0.02, 0.03, 1}, &rt.text->atlas()),
      "paint_paragraph_link_selection_caret");
}

}  // namespace
}  // namespace quon::render::testing
