// The playground window's elements: the launcher bar, the stage and its frame, the side column
// with its title, slot, lists and hints, and the two resize handles.
#include "quon/playground/window.h"

#include <algorithm>
#include <cmath>

#include "quon/element/events.h"
#include "quon/element/handlers.h"
#include "quon/element/text_builders.h"
#include "quon/element/visual.h"

namespace quon::playground {
namespace playground_window {

using view::font;

constexpr std::string_view kNbsp = "\u00a0";
constexpr size_t kListed = 9;  // variant rows shown

Color with_alpha(Color c, float a) {
  c.a = a;
  return c;
}

std::string replaced_slashes(std::string_view group) {
  std::string out;
  for (const char c : group)
    if (c == '/')
      out += " \u203a ";
    else
      out.push_back(c);
  return out;
}

El list_column(const tok::Theme& t, std::string_view key, std::vector<El> rows) {
  return el::col()
      .key(key)
      .w_full()
      .padding(4)
      .gap(2)
      .rounded(12)
      .bg(t[kSurface])
      .outline(t[kBorder], 1, 0)
      .children(std::move(rows));
}

El handle(std::string_view key, float left, float height, widths::Edge edge, Controls* controls,
          float window_w) {
  El h = el::row()
             .key(key)
             .absolute(left, 0)
             .w(7)
             .h(height)
             .cursor(element::cursor::Kind::ResizeLeftRight)
             .tooltip("Drag to resize; double-click for the default width");
  h.handlers_mut().on_drag = element::el::handler_set::DragMove(
      [edge, controls, window_w](States, element::Drag& drag, Tx&) {
        drag_edge(edge, *controls, window_w, drag);
      });
  h.handlers_mut().on_double_press = element::el::handler_set::Action(
      [edge, controls](States, Tx&) { reset_edge(edge, *controls); });
  return h;
}

}  // namespace playground_window

namespace pwin = playground_window;

std::string launcher_text(const LauncherModel& m) {
  std::vector<std::string> parts;
  if (m.stories == 1) parts.emplace_back("1 story");
  if (m.stories >= 2) parts.push_back(std::to_string(m.stories) + " stories");
  if (m.toggle) parts.push_back(view::keycaps(*m.toggle));
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i)
    out += (i ? " \u00b7 " : "") + parts[i];
  return out;
}

El launcher_view(El app, const LauncherModel& m, const tok::Theme& t, float width, float height) {
  El open = view::items_center(
      el::row().key("playground-open").h(20).ml(4).px(6).gap(6).rounded(5).hover_bg(t[kHover]));
  open.visual_mut().press_fill = t[kPress];
  open = std::move(open)
             .child(el::icon(view::GRID.icon, 12).color(t[kMuted]))
             .child(el::text("Playground").font(view::font(12, 500)).color(t[kMuted]));
  open.role = element::role::kButton;
  open =
      view::queues(std::move(open).label("Open the playground"), Request::of(Request::Kind::Open));
  El bar = el::col()
               .w_full()
               .h(26)
               .bg(t[kBg])
               .child(el::row().w_full().h(1).bg(t[kRule]))
               .child(view::space_between(view::items_center(el::row().w_full().h(25)))
                          .child(std::move(open))
                          .child(el::text(launcher_text(m))
                                     .font(view::font(12, 500))
                                     .color(t[kMuted])
                                     .pr(10)));
  return el::col()
      .key("playground-closed")
      .w(width)
      .h(height)
      .child(std::move(app).w(width).h(std::max(height - 26, 0.0f)))
      .child(std::move(bar));
}

std::vector<TriggerEntry> ordered_triggers(std::vector<TriggerEntry> pairs) {
  const auto own =
      std::find_if(pairs.begin(), pairs.end(), [](const TriggerEntry& p) { return p.key == U'r'; });
  if (own == pairs.end())
    pairs.insert(pairs.begin(), TriggerEntry{U'r', "Replay"});
  else
    std::rotate(pairs.begin(), own, own + 1);
  return pairs;
}

std::optional<std::string> variants_label(size_t n) {
  if (n == 0) return std::nullopt;
  if (n == 1) return std::string("1\u00a0variant");
  return "1\u2013" + std::to_string(std::min(n, pwin::kListed)) + "\u00a0variants";
}

std::string hint_line(uint8_t zone, bool tab, const std::optional<std::string>& variants) {
  std::vector<std::string> parts;
  const auto keyed = [](std::string_view key, std::string_view word) {
    return std::string(key) + std::string(pwin::kNbsp) + std::string(word);
  };
  if (zone == 1) {
    parts.emplace_back("Keys go to the story");
    parts.push_back(keyed("Esc", "stories"));
  } else if (zone == 2) {
    parts.push_back(keyed("↑↓", "controls"));
    if (variants) parts.push_back(*variants);
    parts.push_back(keyed("Esc", "stories"));
  } else {
    parts.push_back(keyed("↑↓", "stories"));
    parts.push_back(keyed("←→", "groups"));
    parts.push_back(keyed("/", "filter"));
    if (tab) parts.push_back(keyed("Tab", "controls"));
    parts.push_back(keyed("Esc", "back"));
  }
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i)
    out += (i ? "\u00a0\u00b7 " : "") + parts[i];
  return out;
}

El open_view(OpenModel m) {
  const tok::Theme& t = tok::theme(m.dark);
  const tok::Theme& stage_t = tok::theme(m.stage_dark);
  const auto [sidebar_w, side_w] =
      widths::clamp_pair(m.controls->sidebar_w, m.controls->side_w, m.width);
  const float avail = m.width - sidebar_w - side_w - 2;
  const float area_w = std::max(avail, 0.0f);

  // The stage at its size, and its frame.
  float w = area_w, h = m.height;
  if (m.option != 2) {
    if (m.declared)
      std::tie(w, h) = *m.declared;
    else if (m.preset)
      std::tie(w, h) = *m.preset;
  }
  El content = m.content
                   ? std::move(*m.content)
                   : view::centred(el::col()).child(
                         el::text("Add scenes to AppSpec::scenes, or stories to the playground")
                             .font(view::font(13, 400))
                             .color(stage_t[kMuted]));
  const std::string stage_key = "playground-stage-" + std::to_string(m.generation);
  El stage;
  if (m.option == 1) {
    stage = el::col().key(stage_key).w(w).h(h).scroll().child(
        el::col()
            .key("playground-margin")
            .w(w)
            .padding(24)
            .child(std::move(content).w(std::max(w - 48, 0.0f))));
  } else {
    stage = el::row().key(stage_key).w(w).h(h).child(std::move(content).w(w).h(h));
  }
  if (m.option != 2) {
    if (m.declared)
      stage = std::move(stage).border(pwin::with_alpha(t[kMuted], 0.35f), 1).border_dash(4, 3);
    else if (m.preset)
      stage = std::move(stage).outline(stage_t[kRule], 1, 0);
  }
  El area = view::centred(el::col().w(area_w).h(m.height).bg(stage_t[kBg]).clip_rounded(0))
                .child(std::move(stage));
  if (m.focus_zone == 1)
    area = std::move(area).child(
        el::row().key("playground-stage-ring").pin(0, 0, 0, 0).border(m.ring, 2));

  // The side column.
  El side = el::col().key("playground-side").w(side_w).h(m.height).px(12).pt(12).pb(12).gap(12);
  if (m.title)
    side = std::move(side).child(el::col()
                                     .key("playground-title")
                                     .px(4)
                                     .gap(2)
                                     .child(view::worded(pwin::replaced_slashes(m.title->first))
                                                .font(view::font(11.5f, 600))
                                                .color(t[kMuted])
                                                .truncate())
                                     .child(view::worded(m.title->second)
                                                .font(view::font(13, 600))
                                                .color(t[kText])
                                                .truncate()));
  const bool has_slot = m.slot.has_value();
  if (m.slot) {
    El slot = el::col()
                  .key("playground-slot-" + std::to_string(m.current))
                  .w_full()
                  .child(std::move(*m.slot));
    if (m.slot_focusable) slot = std::move(slot).focusable(true).no_focus_ring();
    side = std::move(side).child(std::move(slot));
  }
  const RowLook look{t, m.dark, m.accent};
  if (!m.variants.empty()) {
    std::vector<VariantEntry> entries;
    for (size_t i = 0; i < m.variants.size(); ++i)
      entries.push_back({m.variants[i], i == m.chosen});
    std::vector<El> rows;
    variant_rows(look, entries, pwin::kListed, rows);
    side = std::move(side).child(pwin::list_column(t, "playground-variants", std::move(rows)));
  }
  if (!m.triggers.empty()) {
    std::vector<El> rows;
    trigger_rows(look, m.triggers, m.triggers.size(), rows);
    side = std::move(side).child(pwin::list_column(t, "playground-triggers", std::move(rows)));
  }
  const bool tab = has_slot || !m.variants.empty() || !m.triggers.empty();
  side = std::move(side)
             .child(el::spacer())
             .child(el::text(hint_line(m.focus_zone, tab, variants_label(m.variants.size())))
                        .key("playground-hint")
                        .font(view::font(11.5f, 600))
                        .color(t[kMuted])
                        .px(4)
                        .wrap());

  const auto divider = [&] { return el::row().w(1).h(m.height).bg(t[kRule]); };
  return el::row()
      .key("playground")
      .w(m.width)
      .h(m.height)
      .bg(t[kBg])
      .child(std::move(m.sidebar))
      .child(divider())
      .child(std::move(area))
      .child(divider())
      .child(std::move(side))
      .child(pwin::handle("playground-sidebar-edge", sidebar_w - 3, m.height, widths::Edge::Sidebar,
                          m.controls, m.width))
      .child(pwin::handle("playground-side-edge", m.width - side_w - 4, m.height,
                          widths::Edge::Side, m.controls, m.width));
}

void drag_edge(widths::Edge edge, Controls& c, float window_w, element::Drag& drag) {
  const bool sidebar = edge == widths::Edge::Sidebar;
  float& width = sidebar ? c.sidebar_w : c.side_w;
  switch (drag.phase) {
    case element::Drag::Phase::Down: {
      const auto [a, b] = widths::clamp_pair(c.sidebar_w, c.side_w, window_w);
      drag.value = sidebar ? a : b;
      break;
    }
    case element::Drag::Phase::Move:
      width = widths::dragged(edge, drag.value, drag.dx, c, window_w);
      break;
    case element::Drag::Phase::Up:
      if (drag.cancelled)
        width = drag.value;
      else
        c.save_widths();
      break;
  }
}

void reset_edge(widths::Edge edge, Controls& c) {
  if (edge == widths::Edge::Sidebar)
    c.sidebar_w = kSidebarDefault;
  else
    c.side_w = kSideDefault;
  c.save_widths();
}

}  // namespace quon::playground
