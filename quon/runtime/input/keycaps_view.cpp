// The keystroke overlay's view: the chips in their corner and the ripples at the presses,
// each entering and leaving on its own spring.
#include "quon/element/text_builders.h"
#include "quon/motion/transition.h"
#include "quon/runtime/input/keycap.h"
#include "quon/runtime/input/keycaps.h"
#include "quon/text/font.h"

namespace quon::runtime::input::keycap {

namespace {

constexpr float kEdge = 24, kGap = 8;

quon::motion::Transition springs(float enter_scale, float exit_scale) {
  quon::motion::Transition t;
  t.enter_duration = t.exit_duration = 0.3f;
  t.enter_bounce = t.exit_bounce = 0.24f;
  t.enter.opacity = 0;
  t.enter.scale = enter_scale;
  t.enter.deep_scale = true;
  t.exit.opacity = 0;
  t.exit.scale = exit_scale;
  t.exit.deep_scale = true;
  return t;
}

}  // namespace

El cap(std::string_view label, bool dark) {
  text::Font font;
  font.size = 18;
  font.weight = 600;
  const Color ink = dark ? Color{1, 1, 1, 1} : Color{0.008f, 0.008f, 0.008f, 1};
  const Color fill = dark ? Color{0.010648f, 0.010648f, 0.010648f, 0.96f}
                          : Color{0.970299f, 0.970299f, 0.970299f, 0.96f};
  const Color border = dark ? Color{1, 1, 1, 0.16f} : Color{0, 0, 0, 0.12f};
  const Color shadow = {0, 0, 0, dark ? 0.4f : 0.18f};
  return el::row()
      .key("cap-" + std::string(label))
      .child(el::text(label).font(font).color(ink).single_line())
      .px(12)
      .py(6)
      .rounded(9)
      .bg(fill)
      .border(border, 1)
      .shadow(shadow, 4, 14)
      .transition(springs(0.85f, 1.0f));
}

El ripple(uint64_t index) {
  return el::row()
      .key("ripple-" + std::to_string(index))
      .size(28, 28)
      .rounded(14)
      .bg({0.125f, 0.125f, 0.125f, 0.3f})
      .border({1, 1, 1, 0.95f}, 2)
      .shadow({0, 0, 0, 0.55f}, 0, 6)
      .transition(springs(0.4f, 2.2f));
}

El row(const input::keycaps::Scene& scene) {
  using input::keycaps::Corner;
  const bool top = scene.corner >= Corner::TopLeft;
  const auto column = uint8_t(scene.corner) % 3;  // 0 left, 1 centre, 2 right
  El group = el::row().key("caps").gap(kGap);
  if (column == 1) group = std::move(group).child(el::spacer());
  for (const auto& c : scene.chips)
    group = std::move(group).child(cap(c.text, scene.dark).key("cap-" + std::to_string(c.seq)));
  if (column == 1) group = std::move(group).child(el::spacer());
  const std::optional<float> vertical_top = top ? std::optional(kEdge) : std::nullopt;
  const std::optional<float> vertical_bottom = top ? std::nullopt : std::optional(kEdge);
  switch (column) {
    case 0:
      group = std::move(group).pin(kEdge, vertical_top, std::nullopt, vertical_bottom);
      break;
    case 1:
      group = std::move(group).pin(0, vertical_top, 0, vertical_bottom);
      break;
    default:
      group = std::move(group).pin(std::nullopt, vertical_top, kEdge, vertical_bottom);
      break;
  }
  El root = el::row().key("keycaps").w_full().h_full().child(std::move(group));
  for (const auto& r : scene.ripples)
    root = std::move(root).child(ripple(r.seq).absolute(r.x - 14, r.y - 14));
  return root;
}

}  // namespace quon::runtime::input::keycap

namespace quon::runtime::input::keycaps {

El view(const Scene& scene, Cx&) {
  return input::keycap::row(scene);
}

}  // namespace quon::runtime::input::keycaps
