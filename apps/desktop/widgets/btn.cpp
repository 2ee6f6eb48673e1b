// Btn::build: sizes, colours, container, look by kind, pointer state, leading icon, label.
#include "apps/desktop/widgets/btn.h"

#include <cmath>
#include <numbers>
#include <utility>

#include "apps/desktop/widgets/flex.h"
#include "apps/desktop/widgets/icons.h"
#include "apps/desktop/widgets/palette.h"
#include "quon/element/handlers.h"
#include "quon/element/text_builders.h"
#include "quon/element/visual.h"

namespace vorlane::widgets {

namespace {

namespace el = quon::element::el;
using quon::element::Gradient;
using quon::element::GradientKind;
using quon::element::GradientStop;

// A gradient pointing down (the angle π): `top` on the top edge, `bottom` on the bottom edge.
El downward_gradient(El e, Color top, Color bottom) {
  GradientKind kind;
  kind.tag = GradientKind::kLinear;
  kind.values[0] = std::numbers::pi_v<float>;
  const GradientStop stops[] = {{0, top}, {1, bottom}};
  if (auto g = el::normalize_gradient_stops(kind, stops))
    e.visual_mut().gradient_stops = std::make_unique<Gradient>(std::move(*g));
  return e;
}

}  // namespace

Btn Btn::primary(std::string_view key, std::string_view label) {
  return Btn{.key = std::string(key), .label = label, .kind = BtnKind::Primary};
}

Btn Btn::outline(std::string_view key, std::string_view label) {
  return Btn{.key = std::string(key), .label = label, .kind = BtnKind::Outline};
}

El Btn::build() && {
  const float height = small ? 32 : 36;
  const float radius = small ? 16 : 14;
  const float icon_size = small ? 14 : 16;
  const Color ink =
      color.value_or(kind == BtnKind::Primary ? palette::text_on_accent() : palette::text());

  // A button also while disabled, when it has no press handler to make it one.
  El e =
      el::row().key(key).a11y_role("button").label(label).h(height).px(12).gap(8).rounded(radius);
  e = flex::content_center(flex::items_center(std::move(e)));
  if (full_width) e = std::move(e).w_full();

  switch (kind) {
    case BtnKind::Primary:
      e = downward_gradient(std::move(e), palette::accent_top(), palette::accent_bottom());
      e = std::move(e).hover_bg(palette::white(0.06f));
      break;
    case BtnKind::Secondary:
      e = std::move(e).bg(palette::control()).hover_bg(palette::white(0.05f));
      break;
    case BtnKind::Outline:
      e = std::move(e)
              .border(palette::hairline(), 1)
              .hover_bg(palette::at(palette::control(), 0.5f));
      break;
    default:  // Ghost, and every byte above 2
      e = std::move(e).hover_bg(palette::at(palette::control(), 0.5f));
      break;
  }

  if (enabled)
    e = std::move(e).cursor_pointer();
  else
    e = std::move(e).alpha(0.5f);

  if (spinner) {
    El loader = el::icon(icons::LOADER, icon_size).color(ink);
    loader.visual_mut().icon->turn = std::isfinite(*spinner) ? *spinner : 0.0f;
    e = std::move(e).child(std::move(loader));
  } else if (icon) {
    e = std::move(e).child(el::icon(*icon, icon_size).color(ink));
  }
  return std::move(e).child(el::text(label).font(flex::font(14, 500, 20)).color(ink));
}

}  // namespace vorlane::widgets
