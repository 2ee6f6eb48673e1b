// The upkeep of a leaving node: it is only painted while its exit plays, so it follows no live
// value, calls no handler of its editor, shows no secret in the clear and keeps a usable text
// layout.
#include <cmath>

#include "quon/edit/text_edit.h"
#include "quon/runtime/apply/pass.h"

namespace quon::runtime::apply {
namespace {

uint8_t align_code(const TextSpec& t) {
  if (t.align == TextAlign::Start) return 0;
  if (t.align == TextAlign::Centre) return t.wrap ? 3 : 0;
  return t.wrap ? 1 : 0;
}

float content_px(const Node& n, float scale) {
  return std::fmax(n.placed[2] - n.content_inset[0] - n.content_inset[2], 0.0f) * scale;
}

}  // namespace

void Pass::keep_leaving(Node& o) {
  if (o.cold) o.cold.make_mut().bindings.clear();

  const float scale = rt_.scale;
  auto lay_out = [&] {
    if (!rt_.text || !o.text) return;
    const TextSpec& t = *o.text;
    o.text_layout = rt_.text->layout_for_spec(t.layout_text(), t.wrap, align_code(t), scale,
                                              content_px(o, scale));
    o.elided.reset();
    o.text_laid = {Node::kNotLaid, Node::kNotLaid};
  };

  if (o.input) {
    edit::TextEdit& e = o.input->edit;
    const bool was_revealed = e.secure && e.revealed;
    for (auto& hook : o.input->hooks)
      hook = {};
    e.focused = false;
    if (e.preedit) {
      edit::zero_string(e.preedit->text);
      e.preedit.reset();
    }
    if (e.secure) e.revealed = false;
    if (o.text && was_revealed) {
      o.text.make_mut().replace_content(e.display().first);
      lay_out();
      return;
    }
  }
  if (!o.text_layout) lay_out();
}

}  // namespace quon::runtime::apply
