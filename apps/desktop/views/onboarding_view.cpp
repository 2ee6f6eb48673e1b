// The first-run flow's element tree: frame, panel, standard and immersive steps, handlers.
#include "apps/desktop/views/onboarding_view.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "apps/desktop/views/capture.h"
#include "apps/desktop/views/rows.h"
#include "apps/desktop/views/swaps.h"
#include "apps/desktop/widgets/flex.h"
#include "apps/desktop/widgets/icons.h"
#include "apps/desktop/widgets/keys.h"
#include "apps/desktop/widgets/palette.h"
#include "base/unicode.h"
#include "quon/element/color.h"
#include "quon/element/handlers.h"
#include "quon/element/shape.h"
#include "quon/element/text_builders.h"
#include "quon/element/visual.h"
#include "quon/motion/easing.h"
#include "quon/motion/transition.h"
#include "quon/text/icon.h"

namespace vorlane::views::onboarding {

namespace {

namespace el = quon::element::el;
namespace flex = widgets::flex;
namespace icons = widgets::icons;
namespace palette = widgets::palette;
using quon::element::Point;
using quon::element::Shape;
using quon::element::Tx;
using quon::text::Font;

constexpr float kBandHeight = 44;
constexpr float kPanelTop = 45.6f;
constexpr float kPanelInset = 12;
constexpr float kFirstWidth = 1024;
constexpr float kFirstPanelHeight = 710.4f;
constexpr float kStepSpring = 0.55f;
constexpr float kStandardColumn = 416;

// An accessibility figure: head, arms out, legs apart.
const quon::text::Icon kAccessibility{
    "accessibility",
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\" "
    "fill=\"none\" stroke=\"currentColor\" stroke-width=\"2\" stroke-linecap=\"round\" "
    "stroke-linejoin=\"round\"><circle cx=\"12\" cy=\"4.5\" r=\"2\"/>"
    "<path d=\"M4.5 8.5l7.5 1.5l7.5-1.5\"/><path d=\"M12 10v5\"/>"
    "<path d=\"M12 15l-3.5 6\"/><path d=\"M12 15l3.5 6\"/></svg>"};

Font body_font() {
  return flex::font(14, 400, 22.75f);
}

El text(std::string_view s, const Font& f, Color c) {
  return el::text(s).font(f).color(c);
}

// Text keyed by its words: other words are another element, which crosses over the old ones
// instead of swapping in one frame.
El worded(std::string_view s, const Font& f, Color c) {
  return text(s, f, c).key(words_key(s)).transition(crossfade());
}

// The key of the current step's page: a step change builds another page, which crosses over the
// last one, instead of one page's elements turning into the next one's.
std::string_view page_key(const Onboarding& o) {
  switch (o.step_kind().value_or(StepKind::Model)) {
    case StepKind::Profile:
      return "onb-page-profile";
    case StepKind::Permissions:
      return "onb-page-permissions";
    case StepKind::Microphone:
      return "onb-page-microphone";
    case StepKind::Hotkey:
      return "onb-page-hotkey";
    case StepKind::Practice:
      return "onb-page-practice";
    case StepKind::Model:
      break;
  }
  return "onb-page-model";
}

El spacer(float h) {
  return el::col().w_full().h(h);
}

// Text with a 1-point line under all of it.
El underlined(El label, Color line) {
  return el::col().child(std::move(label)).child(el::row().w_full().h(1).bg(line));
}

El linear_gradient(El e, float angle, std::span<const quon::element::GradientStop> stops) {
  quon::element::GradientKind kind;
  kind.tag = quon::element::GradientKind::kLinear;
  kind.values[0] = angle;
  if (auto g = el::normalize_gradient_stops(kind, stops))
    e.visual_mut().gradient_stops = std::make_unique<quon::element::Gradient>(std::move(*g));
  return e;
}

// A glow over the whole panel: its colour at the centre (fractions of the panel) fading to
// transparent halfway out to the radii (points).
El glow(std::string_view key, Color c, float cx, float cy, float rx, float ry) {
  quon::element::GradientKind kind;
  kind.tag = 2;
  kind.values = {cx, cy, rx, ry};
  const quon::element::GradientStop stops[] = {{0, c}, {0.5f, Color{c.r, c.g, c.b, 0}}};
  El e = el::col().key(key).pin(0, 0, 0, 0);
  if (auto g = el::normalize_gradient_stops(kind, stops))
    e.visual_mut().gradient_stops = std::make_unique<quon::element::Gradient>(std::move(*g));
  return e;
}

quon::motion::Transition rise_and_fade(float offset) {
  quon::motion::Transition t;
  t.enter_duration = 0.3f;
  t.exit_duration = 0.24f;
  t.enter.offset = {0, offset, 0, 0};
  t.exit.offset = {0, offset, 0, 0};
  quon::motion::Transition fade;
  fade.enter_duration = 0.3f;
  fade.exit_duration = 0.24f;
  fade.enter.opacity = 0;
  fade.exit.opacity = 0;
  return t.combined(fade);
}

// The step change's spring. Its geometry moves on a Hermite of the same length that starts from
// the current velocity: on the spring alone the panel, crossing half the window from rest, would
// set off with a lurch.
void animate_step(Tx& tx) {
  tx.spring = quon::element::el::tx::SpringPair{kStepSpring, 0};
  tx.layout_curve = quon::motion::Anim{.curve = quon::motion::Curve::hermite(kStepSpring, 0)};
}

// Grain is the panel's surface: a tile arrives whole where the growing panel is about to reveal
// it (a fade there would show a band without grain), and fades as it leaves.
quon::motion::Transition grain_presence() {
  quon::motion::Transition t;
  t.exit_duration = 0.24f;
  t.exit.opacity = 0;
  return t;
}

El panel(const Onboarding& o, float width, float height) {
  const float left =
      o.immersive_target
          ? kPanelInset
          : std::max(width - kPanelInset - std::min(0.48f * width, 544.0f), kPanelInset);
  const float c = std::max(width - kPanelInset - left, 1.0f);
  const float b = height;
  const quon::element::GradientStop stops[] = {{0, palette::rgba(159, 237, 235, 1)},
                                               {0.28f, palette::rgba(127, 219, 222, 1)},
                                               {0.52f, palette::rgba(110, 199, 204, 1)},
                                               {0.78f, palette::rgba(84, 169, 184, 1)},
                                               {1, palette::rgba(66, 135, 152, 1)}};
  El e = linear_gradient(el::col().key("onb-panel").pin(left, kPanelTop, kPanelInset, kPanelInset),
                         2.8797932f, stops)
             .clip_rounded(18);
  e = std::move(e)
          .child(
              glow("onb-glow3", palette::rgba(82, 161, 178, 0.85f), 0.4f, 1.0f, 0.9f * c, 0.7f * b))
          .child(glow("onb-glow2", palette::rgba(110, 199, 204, 0.9f), 1.0f, 0.2f, c, 0.8f * b))
          .child(
              glow("onb-glow1", palette::rgba(203, 250, 247, 0.55f), 0.2f, 0, 1.2f * c, 0.9f * b));
  if (o.grain) {
    const int rows = std::clamp(int(std::ceil(b / 256)), 1, 8);
    const int cols = std::clamp(int(std::ceil(c / 256)), 1, 12);
    for (int r = 0; r < rows; ++r)
      for (int col = 0; col < cols; ++col)
        e = std::move(e).child(el::col()
                                   .key(fmt::format("onb-grain-{}-{}", r, col))
                                   .absolute(256.0f * float(col), 256.0f * float(r))
                                   .size(256, 256)
                                   .transition(grain_presence())
                                   .pixels(o.grain->pixels()));
  }
  if (o.immersive_target)
    e = std::move(e).box_shadow(quon::element::Shadow{0, 28, 70, -40, palette::black(0.4f), false});
  return e;
}

El continue_button(const Onboarding& o) {
  return widgets::keys::control(
      flex::items_center(el::row().key("onb-next").pin(std::nullopt, std::nullopt, 32, 32))
          .h(40)
          .px(20)
          .rounded(20)
          .bg(palette::rgba(10, 10, 10, 1))
          .hover_bg(palette::white(0.03f))
          .box_shadow(quon::element::Shadow{0, 8, 24, -12, palette::black(0.55f), false})
          .cursor_pointer()
          .transition(rise_and_fade(6))
          .on_press([](State& s, Tx& tx) {
            animate_step(tx);
            const Services services = s.services;
            s.onboarding.next(services);
          })
          .child(worded(o.last_step() ? "Concluir" : "Continuar", flex::font(14, 500, 20),
                        palette::rgba(250, 250, 250, 1))));
}

// The model step.

El model_body(const Onboarding& o, double clock) {
  if (o.model.is(ModelState::Kind::Failed)) {
    return el::col()
        .gap(16)
        .child(text(o.model.message, body_font(), palette::danger()).wrap())
        .child(underlined(text("Tentar de novo", flex::font(12, 500, 16), palette::text_muted()),
                          palette::hairline())
                   .key("onb-retry")
                   .a11y_role("button")
                   .label("Tentar de novo")
                   .cursor_pointer()
                   .on_press([](State& s, Tx&) {
                     const Services services = s.services;
                     s.onboarding.retry_model(services);
                   }));
  }
  if (o.model.is(ModelState::Kind::Ready)) return el::col();
  const bool measured =
      o.progress_total != 0 && o.progress_phase != 0 && o.progress_phase != kPhaseConnecting;
  El track =
      el::row().key("onb-progress").w_full().h(4).rounded(2).bg(palette::control()).clip_rounded(2);
  if (measured) {
    const float w = std::clamp(o.displayed_progress, 0.0f, 1.0f) * kStandardColumn;
    track = std::move(track).child(
        el::row().key("onb-progress-fill").w(w).h(4).rounded(2).bg(palette::accent()));
  } else {
    constexpr float kBar = 138.66667f;
    const double p = std::fmod(clock, 1.1) / 1.1;
    const quon::motion::CubicBezier curve{0.42f, 0, 0.58f, 1};
    float x = (curve.eval_with_slope(float(p)).y * 4.4f - 1.2f) * kBar;
    if (!std::isfinite(x)) x = 0;
    track = std::move(track).child(el::row()
                                       .key("onb-progress-fill")
                                       .absolute(x, 0)
                                       .w(kBar)
                                       .h(4)
                                       .rounded(2)
                                       .bg(palette::accent()));
  }
  El column =
      el::col()
          .gap(16)
          .child(el::col()
                     .key("onb-model-headline")
                     .child(worded(model_headline(o), flex::font(14, 500, 20), palette::text())))
          .child(std::move(track));
  if (auto speed = speed_line(o))
    column = std::move(column).child(
        text(*speed, flex::font(13, 400, 18.5f), palette::at(palette::text(), 0.8f))
            .key("onb-model-detail"));
  return std::move(column).child(
      text("Só na primeira vez. Se a conexão cair, o download continua de onde parou.",
           flex::font(12, 400, 19.5f), palette::text_muted())
          .wrap());
}

// The profile step.

El field_label(std::string_view s) {
  return text(s, flex::font(13, 500, 18.5f, -0.325f), palette::text_muted());
}

El profile_body(const Onboarding& o) {
  std::vector<std::string> areas(kWorkAreas.begin(), kWorkAreas.end());
  std::vector<El> chips;
  work_option_rows(chips, o, areas);
  El body = el::col().w_full().child(
      el::col()
          .w_full()
          .gap(12)
          .child(field_label("Que tipo de trabalho você faz?"))
          .child(widgets::keys::group(flex::wrapping(el::row().key("onb-work")), "radiogroup")
                     .label("Que tipo de trabalho você faz?")
                     .w_full()
                     .gaps(8, 8)
                     .children(std::move(chips))));
  if (!o.work || *o.work >= kWorkAreas.size()) return body;
  const std::string_view area = kWorkAreas[*o.work];
  std::vector<std::string> roles;
  for (std::string_view r : roles_for(area))
    roles.emplace_back(r);
  std::vector<El> role_chips;
  role_option_rows(role_chips, o, roles);
  const std::string question = fmt::format("Qual é o seu papel em {}?", base::to_lower(area));
  return std::move(body)
      .child(spacer(36))
      .child(
          // Keyed by the area: another area's roles come in as a new list.
          el::col()
              .key(fmt::format("onb-roles-{}", *o.work))
              .w_full()
              .gap(12)
              .child(field_label(question))
              .child(widgets::keys::group(flex::wrapping(el::row().key("onb-role")), "radiogroup")
                         .label(question)
                         .w_full()
                         .gaps(8, 8)
                         .children(std::move(role_chips))));
}

// The permissions step.

El permission_row(std::string_view key, const quon::text::Icon& icon, std::string_view title,
                  std::string_view description, bool granted, bool pending) {
  El row = flex::items_center(el::row().key(key).w_full().padding(15).gap(12)).rounded(14);
  El tile = flex::content_center(flex::items_center(el::row().size(36, 36).rounded(10)));
  El right;
  if (granted) {
    row = std::move(row).bg(palette::teal(0.18f)).border(palette::teal(0.55f), 1);
    tile = std::move(tile).bg(palette::teal()).child(el::icon(icon, 16).color(palette::ink()));
    right = flex::content_center(flex::items_center(el::row().size(28, 28).rounded(14)))
                .bg(palette::teal())
                .child(el::icon(icons::CHECK, 14).color(palette::ink()));
  } else {
    row = std::move(row).bg(palette::card());
    if (!pending) row = std::move(row).hover_bg(palette::at(palette::control(), 0.6f));
    tile = std::move(tile)
               .bg(palette::at(palette::control(), 0.8f))
               .child(el::icon(icon, 16).color(palette::text_muted()));
    right =
        worded(pending ? "Abrindo…" : "Permitir", flex::font(12, 500, 16), palette::text_muted());
  }
  row =
      std::move(row)
          .child(std::move(tile))
          .child(
              el::col()
                  .grow(1)
                  .min_w(0)
                  .gap(2)
                  .child(text(title, flex::font(14, 600, 20), palette::text()))
                  .child(
                      text(description, flex::font(12, 400, 16.5f), palette::text_muted()).wrap()))
          .child(std::move(right));
  // While asked, the row is a button without an action, named by its title.
  row = std::move(row).a11y_role("button").label(title);
  if (pending) return row;
  return widgets::keys::control(std::move(row).cursor_pointer().on_press([](State& s, Tx&) {
    const Services services = s.services;
    s.onboarding.request_permissions(services);
  }));
}

El permissions_body(const Onboarding& o) {
  const bool mic = o.mic_permission == kGranted;
  const bool ax = o.accessibility_permission == kGranted;
  El body = el::col().w_full().child(
      el::col()
          .w_full()
          .gap(10)
          .child(permission_row("onb-perm-mic", icons::MIC, "Microfone",
                                "Para captar o que você fala ao ditar.", mic,
                                o.permission_request_pending))
          .child(permission_row("onb-perm-ax", kAccessibility, "Acessibilidade",
                                "Para colar o texto no e-mail, chat ou documento aberto.", ax,
                                o.permission_request_pending)));
  if (mic && ax) return body;
  return std::move(body).child(text("Toque em Permitir para autorizar microfone e acessibilidade.",
                                    flex::font(12, 400, 16.5f), palette::text_muted())
                                   .wrap()
                                   .mt(24));
}

El step_header(std::string_view title, std::string_view subtitle) {
  return el::col()
      .w_full()
      .gap(8)
      .child(text(title, flex::font(24, 600, 32, -0.6f), palette::text()))
      .child(text(subtitle, body_font(), palette::text_muted()).wrap());
}

// The Back button's row; light: the immersive layout's colours.
El footer(const Onboarding& o, bool light, float padding) {
  El row = el::row().key("onb-footer").w_full().px(padding).pb(32);
  if (!o.back_allowed()) return row;
  El back = flex::items_center(el::row().key("onb-back").h(32).px(12))
                .label("Voltar")
                .rounded(16)
                .cursor_pointer()
                .hover_bg(light ? palette::ink(0.1f) : palette::at(palette::control(), 0.5f))
                .on_press([](State& s, Tx& tx) {
                  animate_step(tx);
                  const Services services = s.services;
                  s.onboarding.back(services);
                })
                .child(text("Voltar", flex::font(14, 500, 20),
                            light ? palette::ink(0.7f) : palette::text()));
  return std::move(row).child(widgets::keys::control(std::move(back)));
}

// The immersive steps.

El section(std::string_view title, El content, float space) {
  return el::col()
      .w_full()
      .gap(8)
      .child(text(title, flex::font(24, 600, 32, -0.6f), palette::ink()))
      .child(std::move(content))
      .child(spacer(space - 8));
}

El keycap(std::string_view label, bool active, bool pressed) {
  El cap = flex::content_center(flex::items_center(el::row().h(48).min_w(68).px(12))).rounded(14);
  if (active) {
    cap = std::move(cap)
              .bg(palette::ink())
              .outline(palette::ink(0.4f), 1, 0)
              .shadow(palette::black(0.2f), 4, 6)
              .child(text(label, flex::font(14, 600, 20), palette::rgba(250, 250, 250, 1)));
  } else {
    cap = std::move(cap)
              .bg(palette::ink(0.12f))
              .outline(palette::ink(0.1f), 1, 0)
              .child(text(label, flex::font(14, 600, 20), palette::ink()));
  }
  if (pressed) cap = std::move(cap).zoom(1.03f);
  return cap;
}

// A cap keyed by its place and label: a new combination's caps come in as new ones.
std::string cap_key(size_t i, std::string_view label) {
  return fmt::format("onb-cap-{}-{}", i, words_key(label));
}

El key_chip(std::string_view label) {
  return el::row()
      .px(6)
      .py(2)
      .mx(2)
      .rounded(8)
      .bg(palette::ink(0.12f))
      .outline(palette::ink(0.12f), 1, 0)
      .child(text(label, flex::font(12, 600, 16), palette::ink()));
}

El plus_sign() {
  return text("+", flex::font(14, 500, 20), palette::ink(0.45f));
}

El words(std::string_view s) {
  return text(s, body_font(), palette::ink(0.65f));
}

El bars_canvas(const Onboarding& o, double clock) {
  return el::col()
      .key("onb-bars")
      .size(186, 56)
      .child(el::canvas(bars_shape(o.bars(clock))).size(186, 56));
}

El mic_picker(const Onboarding& o) {
  El trigger =
      flex::items_center(el::row().key("onb-mic-trigger").w_full().h(40).pl(14).pr(12))
          .a11y_role("combobox")
          .label(o.mic_device.empty() ? "Padrão do sistema" : o.mic_device)
          .a11y_expanded(o.mic_list_open)
          .gap(8)
          .rounded(14)
          .bg(palette::ink(0.1f))
          .outline(palette::ink(0.12f), 1, 0)
          .hover_bg(palette::ink(0.02f))
          .cursor_pointer()
          .on_press([](State& s, Tx&) { s.onboarding.mic_list_open = !s.onboarding.mic_list_open; })
          .child(el::col().grow(1).min_w(0).child(
              worded(o.mic_device.empty() ? "Padrão do sistema" : o.mic_device,
                     flex::font(14, 500, 20), palette::ink())
                  .truncate()))
          .child(el::icon(icons::CHEVRON_DOWN, 16).color(palette::ink(0.45f)));
  El picker = el::col().key("onb-mic").w(320).child(widgets::keys::control(std::move(trigger)));
  if (!o.mic_list_open) return picker;
  std::vector<Device> devices;
  for (auto& [value, label] : mic_options(o))
    devices.push_back({std::move(value), std::move(label)});
  std::vector<El> rows;
  size_t index = 0;
  mic_option_rows(rows, o, std::move(devices), index);
  // Modal while open: Escape and a press outside it close it.
  El list = widgets::keys::group(el::col(), "listbox")
                .key("onb-mic-list")
                .dismiss([](State& s, Tx&) { s.onboarding.mic_list_open = false; }, true)
                .absolute(0, 45.6f)
                .w_full()
                .py(4)
                .clip_rounded(14)
                .max_h(192)
                .bg(palette::ink(0.9f))
                .outline(palette::white(0.1f), 1, 0)
                .shadow(palette::black(0.2f), 10, 15)
                .backdrop_blur(12)
                .child(el::col()
                           .key("onb-mic-scroll")
                           .w_full()
                           .shrink()
                           .min_h(0)
                           .scroll()
                           .children(std::move(rows)));
  return std::move(picker).child(std::move(list));
}

El microphone_body(const Onboarding& o, double clock) {
  return el::col()
      .w_full()
      .child(section("Teste o microfone",
                     text("Prefira o microfone embutido ou com fio. Fale e confira as barras.",
                          body_font(), palette::ink(0.65f))
                         .wrap(),
                     40))
      .child(bars_canvas(o, clock))
      .child(spacer(32))
      .child(mic_picker(o));
}

El hotkey_body(const Onboarding& o) {
  const std::string recommended = capture::pretty_hotkey_label("Right Alt");
  El recommendation = el::col()
                          .w_full()
                          .child(flex::wrapping(flex::items_center(el::row()))
                                     .child(words("No Mac, recomendamos"))
                                     .child(key_chip(recommended))
                                     .child(words(".")))
                          .child(words("Segure para ditar e solte para colar."));
  std::vector<El> caps;
  if (o.capturing()) {
    std::vector<std::string> labels;
    if (auto t = o.capture.text()) labels = hotkey_labels(*t);
    if (labels.empty()) {
      caps.push_back(
          worded("Pressione a tecla ou o combo…", flex::font(14, 500, 20), palette::ink(0.65f)));
    } else {
      for (size_t i = 0; i < labels.size(); ++i) {
        if (i) caps.push_back(plus_sign());
        caps.push_back(keycap(labels[i], true, false).key(cap_key(i, labels[i])));
      }
    }
  } else {
    const auto held = held_labels(o);
    const auto labels = hotkey_labels(o.hotkey_text);
    for (size_t i = 0; i < labels.size(); ++i) {
      if (i) caps.push_back(plus_sign());
      const bool lit = std::ranges::find(held, labels[i]) != held.end();
      caps.push_back(keycap(labels[i], lit, lit).key(cap_key(i, labels[i])));
    }
  }
  El link = underlined(worded(o.capturing() ? "Aguardando teclas…" : "Trocar atalho",
                              flex::font(12, 500, 16), palette::ink(0.55f)),
                       palette::ink(0.25f))
                .key("onb-change-hotkey")
                .a11y_role("button")
                .label(o.capturing() ? "Aguardando teclas…" : "Trocar atalho")
                .cursor_pointer()
                .on_press([](State& s, Tx&) {
                  const Services services = s.services;
                  s.onboarding.begin_capture(services);
                });
  link = widgets::keys::control(std::move(link));
  return el::col()
      .w_full()
      .child(section("Atalho de ditado", std::move(recommendation), 40))
      .child(flex::wrapping(flex::items_center(el::row().key("onb-caps")))
                 .gaps(8, 8)
                 .children(std::move(caps)))
      .child(spacer(29))
      .child(el::row().h(21).child(std::move(link)));
}

El practice_body(const Onboarding& o) {
  El hint = flex::wrapping(flex::items_center(el::row())).child(words("Segure"));
  const auto labels = hotkey_labels(o.hotkey_text);
  for (size_t i = 0; i < labels.size(); ++i) {
    if (i) hint = std::move(hint).child(plus_sign());
    hint = std::move(hint).child(key_chip(labels[i]));
  }
  hint = std::move(hint).child(words("e fale."));
  std::string_view shown = o.practice_transcript;
  Color colour = palette::ink();
  if (shown.empty()) {
    shown = o.practice_status.empty()
                ? std::string_view("Segure o atalho e fale — o texto aparece aqui.")
                : std::string_view(o.practice_status);
    colour = palette::ink(0.35f);
  }
  El column = el::col()
                  .w_full()
                  .child(section("Experimente ditar", std::move(hint), 32))
                  .child(el::col()
                             .key("onb-practice")
                             .w_full()
                             .min_h(136)
                             .px(16)
                             .py(14)
                             .rounded(18)
                             .bg(palette::ink(0.1f))
                             .child(worded(shown, body_font(), colour).wrap()));
  if (o.save_error.empty()) return column;
  return std::move(column).child(
      text(o.save_error, flex::font(12, 500, 16), palette::rgba(153, 27, 27, 0.85f)).wrap().mt(12));
}

}  // namespace

Shape bars_shape(const std::array<float, Onboarding::kBars>& heights) {
  Shape shape;
  for (size_t i = 0; i < heights.size(); ++i) {
    const float x = 12.0f * float(i) + 3;
    shape = std::move(shape).line(Point{x, 59 - std::max(56 * heights[i], 6.0f)}, Point{x, 53},
                                  false, palette::ink(0.7f), 6);
  }
  return shape;
}

std::vector<std::string_view> roles_for(std::string_view area) {
  struct Entry {
    std::string_view area;
    std::vector<std::string_view> roles;
  };
  static const std::vector<Entry> kRoles = {
      {"Marketing",
       {"Gestor de marketing", "Copywriter", "Analista", "Head / diretor", "Freelancer", "Outro"}},
      {"Saúde", {"Médico(a)", "Enfermeiro(a)", "Admin clínico", "Terapeuta", "Outro"}},
      {"Estudante", {"Graduação", "Pós / mestrado", "Pesquisador", "Outro"}},
      {"Suporte", {"Atendimento", "CS / sucesso", "Ops de suporte", "Líder de equipe", "Outro"}},
      {"Educação", {"Professor(a)", "Coordenador(a)", "Conteúdo / instructional", "Outro"}},
      {"Consultoria", {"Consultor independente", "Sócio", "Analista", "Outro"}},
      {"Escrita", {"Jornalista", "Roteirista", "Redator", "Editor", "Outro"}},
      {"Jurídico", {"Advogado(a)", "Paralegal", "Compliance", "Sócio", "Outro"}},
      {"Founder", {"CEO / founder", "Co-founder técnico", "Operações", "Outro"}},
      {"Recrutamento", {"Recruiter", "People / HRBP", "Talent lead", "Outro"}},
      {"Engenharia", {"Engenheiro(a)", "Tech lead", "PM técnico", "Designer", "Outro"}},
      {"Vendas", {"AE / closer", "SDR", "CS comercial", "Head de vendas", "Outro"}},
  };
  for (const Entry& e : kRoles)
    if (e.area == area) return e.roles;
  return {"Executivo", "Gestor", "Contribuinte individual", "Freelancer", "Outro"};
}

std::string model_headline(const Onboarding& o) {
  if (o.progress_total != 0 && o.progress_phase != 0 && o.progress_phase != kPhaseConnecting) {
    const double fraction = std::min(double(o.progress_done) / double(o.progress_total), 1.0);
    return fmt::format("Baixando modelo… {}%", int(std::floor(fraction * 100)));
  }
  return o.progress_phase == kPhaseConnecting ? "Conectando…" : "Baixando modelo…";
}

std::string rate_text(uint64_t rate) {
  double value = double(rate) / 1e3;
  std::string_view unit = "KB";
  if (rate > 999'999'999) {
    value = double(rate) / 1e9;
    unit = "GB";
  } else if (rate > 999'999) {
    value = double(rate) / 1e6;
    unit = "MB";
  }
  if (value < 10 && unit != "KB") {
    std::string s = fmt::format("{:.1f} {}", value, unit);
    std::ranges::replace(s, '.', ',');
    return s;
  }
  return fmt::format("{:.0f} {}", value, unit);
}

std::optional<std::string> speed_line(const Onboarding& o) {
  if (o.progress_phase == kPhaseConnecting || !o.download_started ||
      o.progress_done <= o.download_start_bytes)
    return std::nullopt;
  const double elapsed = o.now - o.download_start_time;
  if (!(elapsed >= 2)) return std::nullopt;
  const auto rate =
      uint64_t(std::floor(double(o.progress_done - o.download_start_bytes) / elapsed));
  return rate_text(rate) + "/s";
}

std::vector<std::string> hotkey_labels(std::string_view hotkey) {
  std::vector<std::string> out;
  if (hotkey.empty()) return out;
  size_t start = 0;
  while (start <= hotkey.size()) {
    const size_t plus = hotkey.find('+', start);
    const std::string_view part = base::trim(hotkey.substr(
        start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    std::string label = capture::pretty_hotkey_label(part);
    if (part.empty() || label.empty()) break;
    out.push_back(std::move(label));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  return out;
}

std::vector<std::string> held_labels(const Onboarding& o) {
  std::vector<std::string> aliases;
  for (const hotkey::HotkeyToken& key : o.capture.down)
    for (std::string& a : capture::hotkey_aliases(key.display_label()))
      aliases.push_back(std::move(a));
  std::vector<std::string> out;
  std::string_view rest = o.hotkey_text;
  while (true) {
    const size_t plus = rest.find('+');
    const std::string_view part = base::trim(rest.substr(0, plus));
    if (capture::has_any_token(part, aliases)) {
      std::string label = capture::pretty_hotkey_label(part);
      if (label.empty()) break;
      out.push_back(std::move(label));
    }
    if (plus == std::string_view::npos) break;
    rest.remove_prefix(plus + 1);
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> mic_options(const Onboarding& o) {
  std::vector<std::pair<std::string, std::string>> out;
  out.emplace_back("", "Padrão do sistema");
  for (const std::string& d : o.devices)
    out.emplace_back(d, d);
  return out;
}

El standard_body(const Onboarding& o, float width, double clock) {
  El header;
  El body;
  switch (o.step_kind().value_or(StepKind::Model)) {
    case StepKind::Profile:
      header =
          step_header("Conte um pouco sobre você", "Só para entender quem dita com o Vorlane.");
      body = profile_body(o);
      break;
    case StepKind::Permissions:
      header = step_header(
          "Permissões",
          "O Vorlane precisa ouvir e colar o texto no app ativo. Autorize as duas abaixo.");
      body = permissions_body(o);
      break;
    default:
      header = step_header(
          "Preparar ditado local",
          "Baixamos o modelo de voz no seu computador (~uma vez). Depois o ditado roda offline.");
      body = model_body(o, clock);
      break;
  }
  El content = el::col()
                   .key(page_key(o))
                   .transition(crossfade())
                   .w_full()
                   .max_w(kStandardColumn)
                   .child(std::move(header))
                   .child(spacer(32))
                   .child(std::move(body));
  El scroll = el::col()
                  .key("onb-scroll")
                  .w_full()
                  .grow(1)
                  .min_h(0)
                  .scroll()
                  .pl(56)
                  .pr(56)
                  .pt(72)
                  .pb(24)
                  .child(std::move(content));
  return el::row()
      .key("onb-standard")
      .w_full()
      .h_full()
      .child(
          el::col().grow(1).min_w(0).h_full().child(std::move(scroll)).child(footer(o, false, 56)))
      .child(el::row().w(std::min(0.48f * width, 544.0f)).h(1));
}

El immersive_body(const Onboarding& o, double clock) {
  El body = el::col();
  switch (o.step_kind().value_or(StepKind::Model)) {
    case StepKind::Microphone:
      body = microphone_body(o, clock);
      break;
    case StepKind::Hotkey:
      body = hotkey_body(o);
      break;
    case StepKind::Practice:
      body = practice_body(o);
      break;
    default:
      break;
  }
  quon::motion::Transition t = rise_and_fade(8);
  El centre = flex::content_center(flex::items_center(el::col().w_full().grow(1).min_h(0)))
                  .pl(40)
                  .pr(40)
                  .pt(64)
                  .pb(40)
                  .child(el::col().w_full().max_w(448).child(
                      std::move(body).key(page_key(o)).transition(crossfade())));
  return el::col()
      .key("onb-immersive")
      .w_full()
      .h_full()
      .enter_delay(0.12f)
      .transition(t)
      .child(std::move(centre))
      .child(widgets::keys::set_aside(footer(o, true, 40), o.mic_list_open));
}

namespace {

void cancel_capture(State& s, Tx&) {
  if (!s.onboarding.capturing()) return;
  s.onboarding.cancel_capture();
  pause_hotkeys(s.services, false);
}

// The dialog's name: the title the current step shows.
std::string_view step_title(const Onboarding& o) {
  switch (o.step_kind().value_or(StepKind::Model)) {
    case StepKind::Profile:
      return "Conte um pouco sobre você";
    case StepKind::Permissions:
      return "Permissões";
    case StepKind::Microphone:
      return "Teste o microfone";
    case StepKind::Hotkey:
      return "Atalho de ditado";
    case StepKind::Practice:
      return "Experimente ditar";
    case StepKind::Model:
      break;
  }
  return "Preparar ditado local";
}

}  // namespace

El view(const State& state, quon::runtime::Cx& cx) {
  const Onboarding& o = state.onboarding;
  float width = kFirstWidth;
  float height = kFirstPanelHeight;
  if (auto rect = quon::runtime::frame::read_rect(cx, "onb-root")) {
    width = (*rect)[0];
    height = std::max((*rect)[1] - kPanelTop - kPanelInset, 1.0f);
  }
  El content =
      o.immersive_shown ? immersive_body(o, state.now) : standard_body(o, width, state.now);
  El root = el::col()
                .key("onb-root")
                .a11y_role("dialog")
                .label(step_title(o))
                .absolute(0, 0)
                .w_full()
                .h_full()
                .bg(palette::window())
                .on_press(cancel_capture)
                // Modal, so that nothing behind it is reached; Escape only ends a capture.
                .dismiss(cancel_capture, false)
                .child(panel(o, width, height))
                .child(std::move(content))
                .child(el::row()
                           .key("onb-band")
                           .absolute(0, 0)
                           .w_full()
                           .h(kBandHeight)
                           .bg(palette::window()));
  if (!o.finishing && o.gate_passes())
    root = std::move(root).child(widgets::keys::set_aside(continue_button(o), o.mic_list_open));
  return root;
}

}  // namespace vorlane::views::onboarding
