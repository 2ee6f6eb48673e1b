// The sidebar's elements.
#include "quon/playground/sidebar.h"

#include <algorithm>
#include <string>
#include <utility>

#include "quon/element/handlers.h"
#include "quon/element/input_spec.h"
#include "quon/element/text_builders.h"
#include "quon/element/visual.h"
#include "quon/playground/view.h"

namespace quon::playground {
namespace playground_sidebar {

using view::font;

Color lerp(Color a, Color b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
          a.a + (b.a - a.a) * t};
}

El pressable(El e, const tok::Theme& t) {
  e = std::move(e).hover_bg(t[kHover]);
  e.visual_mut().press_fill = t[kPress];
  return e;
}

El button_role(El e, std::string_view label) {
  e.role = element::role::kButton;
  return std::move(e).label(label);
}

struct Ctx {
  const SidebarModel& m;
  const SidebarLook& look;
  Color faint;
  Color selection;
};

El header_row(const Ctx& c, const tree::Row& row, bool first_row) {
  const tok::Theme& t = c.look.theme;
  const std::string_view path = *row.path;
  const std::string_view name = split(path, path).second;
  const bool shut = collapsed(c.m.rows, path);
  const bool cursor = c.m.group_cursor == path;
  El header = view::items_center(el::row()
                                     .key(tree::Row::header_key(row.first, row.depth))
                                     .w_full()
                                     .h(24)
                                     .pl(float(row.depth) * 12 + 8)
                                     .pr(8)
                                     .rounded(8));
  header = cursor ? std::move(header).bg(c.selection).hover_bg(c.selection)
                  : std::move(header).hover_bg(t[kHover]);
  size_t count = 0;
  for (const uint32_t e : c.m.rows.order) {
    const std::string_view g = c.m.rows.index.group_of(e);
    const bool below =
        g == path || (g.size() > path.size() && g.starts_with(path) && g[path.size()] == '/');
    if (below && matches_query(c.m.rows, e)) ++count;
  }
  std::string count_key = tree::Row::header_key(row.first, row.depth);
  count_key.replace(count_key.find("group"), 5, "count");
  header =
      std::move(header)
          .child(view::centred(el::row().size(12, 24))
                     .child(el::icon((shut ? view::CHEVRON_RIGHT : view::CHEVRON_DOWN).icon, 12)
                                .color(c.faint)))
          .child(el::text(name)
                     .font(font(11.5f, 600))
                     .color(cursor || row.depth == 0 ? t[kText] : t[kMuted])
                     .truncate())
          .child(el::spacer())
          .child(el::text(std::to_string(count))
                     .key(count_key)
                     .font(font(12, 500))
                     .color(c.faint)
                     .ml(6));
  header = button_role(std::move(header), (shut ? "Show " : "Hide ") + std::string(name));
  Request to_cursor = Request::of(Request::Kind::CursorGroup);
  to_cursor.group = path;
  Request toggle = Request::of(Request::Kind::Group);
  toggle.group = path;
  toggle.change = element::el::tx::GroupChange::Toggle;
  header = view::on_press_any(std::move(header),
                              element::Fn<void(States, Tx&)>([to_cursor, toggle](States, Tx& tx) {
                                tx.playground_requests.push_back(to_cursor);
                                tx.playground_requests.push_back(toggle);
                              }));
  const float top = first_row ? 2 : row.depth > 0 ? 4 : 10;
  return el::col().w_full().pt(top).pb(2).child(std::move(header));
}

El story_row(const Ctx& c, const tree::Row& row) {
  const tok::Theme& t = c.look.theme;
  const uint32_t e = uint32_t(row.entry);
  const std::string_view name = split(c.m.rows.index.names[e], "").second;
  const bool selected = e == c.m.current && !c.m.group_cursor;
  El item = view::items_center(el::row()
                                   .key("playground-item-" + std::to_string(e))
                                   .w_full()
                                   .h(28)
                                   .pl(float(row.depth) * 12 + 8)
                                   .pr(8)
                                   .rounded(8));
  item = selected ? std::move(item).bg(c.selection).hover_bg(c.selection)
                  : std::move(item).hover_bg(t[kHover]);
  item = std::move(item).child(
      el::text(name).font(font(13, 400)).color(e == c.m.current ? t[kText] : t[kMuted]).truncate());
  if (e < c.m.has_triggers.size() && c.m.has_triggers[e])
    item = std::move(item)
               .child(el::spacer())
               .child(el::icon(view::MOTION.icon, 12)
                          .color(c.faint)
                          .ml(6)
                          .key("playground-motion-" + std::to_string(e)));
  Request show = Request::of(Request::Kind::Show);
  show.index = e;
  return view::queues(button_role(std::move(item), name), show);
}

}  // namespace playground_sidebar

namespace ps = playground_sidebar;

Color faint(const tok::Theme& theme) {
  return ps::lerp(theme[kMuted], theme[kBg], 0.45f);
}

Color selection_fill(const tok::Theme& theme, bool dark, Color accent, uint8_t focus_zone) {
  if (focus_zone != 0) return dark ? theme[kFillStrong] : theme[kFill];
  accent.a = 0.2f;
  return accent;
}

El sidebar(const SidebarModel& m, const SidebarLook& look) {
  const tok::Theme& t = look.theme;
  const ps::Ctx c{m, look, faint(t), selection_fill(t, look.dark, look.accent, m.focus_zone)};
  const float w = look.width;
  const bool strip = look.titlebar_inset > 0;

  El back = ps::pressable(
      view::items_center(el::row().key("playground-back").h(24).pl(4).pr(8).gap(2).rounded(6)), t);
  back = std::move(back)
             .child(el::icon(view::CHEVRON_LEFT.icon, 16).color(t[kMuted]))
             .child(el::text("Back").font(view::font(12, 500)).color(t[kText]));
  back = view::queues(ps::button_role(std::move(back), "Back to the app"),
                      Request::of(Request::Kind::Close));
  El header = view::items_center(el::row().w(w).h(38).pl(8)).child(std::move(back));

  El rows = el::col().key("playground-rows").w_full();
  const std::vector<tree::Row> shown = tree::rows(m.rows);
  for (size_t i = 0; i < shown.size(); ++i)
    rows = std::move(rows).child(shown[i].is_header() ? ps::header_row(c, shown[i], i == 0)
                                                      : ps::story_row(c, shown[i]));
  if (shown.empty())
    rows = std::move(rows).child(el::text(m.rows.order.empty() ? "No stories" : "No matches")
                                     .font(view::font(13, 400))
                                     .color(t[kMuted])
                                     .px(8)
                                     .pt(4));
  // A window under the header, filter, footer and strip leaves the list no room, not less.
  const float list_h = std::max(look.height - 76 - 32 - (strip ? 28.0f : 0.0f), 0.0f);
  El list =
      el::col().key("playground-list").w(w).h(list_h).px(8).pb(8).scroll().child(std::move(rows));

  El field = el::text_input(m.filter ? *m.filter : edit::TextEdit(), view::font(12, 500))
                 .key("playground-filter")
                 .single_line()
                 .color(t[kText])
                 .placeholder("Filter", c.faint)
                 .grow(1)
                 .min_w(0)
                 .label("Filter stories");
  field.input->caret_color = t[kText];
  field.input->selection_color = {t[kText].r, t[kText].g, t[kText].b, 0.2f};
  field.input->handlers.binding = m.filter_edit;
  El filter = el::row().w(w).h(32).px(8).pb(8).child(
      view::items_center(el::row().w_full().h(24).px(8).bg(t[kSurface]).rounded(8))
          .outline(t[kBorder], 1, 0)
          .child(std::move(field)));

  const bool dark_now = m.dark == 2 ? look.dark : (m.dark & 1) != 0;
  Request set_dark = Request::of(Request::Kind::SetDark);
  set_dark.flag = !dark_now;
  El theme_button = view::icon_button(t, "playground-theme", dark_now ? view::MOON : view::SUN,
                                      dark_now ? "Dark appearance" : "Light appearance", false,
                                      look.dark, set_dark);
  Request set_motion = Request::of(Request::Kind::SetReduceMotion);
  set_motion.flag = !m.reduce_motion;
  El motion_button = view::icon_button(t, "playground-reduce-motion", view::MOTION, "Reduce Motion",
                                       m.reduce_motion, look.dark, set_motion);

  El footer =
      view::items_center(el::row().key("playground-stage-controls").w(w).h(38).px(8).gap(2));
  if (!m.sizes.empty()) {
    const std::string_view current =
        m.size >= 1 && m.size <= m.sizes.size() ? m.sizes[m.size - 1].name : "Window";
    El size = ps::pressable(
        view::items_center(el::row().key("playground-size").h(24).pl(8).pr(4).gap(2).rounded(6)),
        t);
    size = std::move(size)
               .child(el::text(current).font(view::font(12, 500)).color(t[kText]))
               .child(el::icon(view::CHEVRON_DOWN.icon, 16).color(t[kMuted]));
    size = ps::button_role(std::move(size), "Stage size");
    size = view::on_press_any(
        std::move(size),
        element::Fn<void(States, Tx&)>([choices = size_choices(m.sizes),
                                        selected = std::to_string(m.size)](States, Tx& tx) {
          popup_menu(
              tx, size_menu(choices, selected), "playground-size",
              runtime::menus::Request::Callback([](States, std::optional<std::string> id,
                                                   Tx& pick_tx) { parse_size_pick(id, pick_tx); }));
        }));
    footer = std::move(footer).child(std::move(size));
  }
  footer = std::move(footer)
               .child(el::spacer())
               .child(std::move(motion_button))
               .child(std::move(theme_button));

  El out = el::col().w(w).h(look.height);
  if (strip) {
    El s = el::row().w(w).h(28);
    s.titlebar_drag = true;
    out = std::move(out).child(std::move(s));
  }
  return std::move(out)
      .child(std::move(header))
      .child(std::move(filter))
      .child(std::move(list))
      .child(std::move(footer));
}

}  // namespace quon::playground
