// The window view of the live playground: what the current entry offers (its stage content,
// size, option, title, slot, variants and triggers) gathered for the window's builders.
// Included at the end of live.h.
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "quon/playground/live.h"
#include "quon/playground/window.h"

namespace quon::playground {

template <class S>
RowSource row_source(const Live<S>& live) {
  return {live.index, live.order, live.closed_groups, live.controls.filter.text};
}

template <class S>
std::vector<tree::Row> rows_of(const Live<S>& live) {
  return tree::rows(row_source(live));
}

// The current entry's (key, label) pairs, 'r' first; none for a view story.
template <class S>
std::vector<TriggerEntry> triggers(const Live<S>& live) {
  std::vector<TriggerEntry> pairs;
  if (live.is_scene(live.current) && live.current < live.entries()) {
    for (const auto& t : live.triggers)
      if (t.scene == live.current) pairs.push_back({t.key, t.label});
  } else if (const StoryEntry<S>* s = live.story_of(live.current)) {
    if (!s->story) return pairs;
    if (live.story_states[live.current - live.index.scenes])
      for (const auto& [key, label] : s->story->triggers())
        pairs.push_back({key, label});
  } else {
    return pairs;
  }
  return ordered_triggers(std::move(pairs));
}

template <class S>
El sidebar(Live<S>& live, const tok::Theme& theme, bool dark, Color accent, float titlebar_inset,
           float width, float height) {
  std::vector<bool> marks(live.entries(), false);
  for (const auto& t : live.triggers)
    if (t.scene < marks.size()) marks[t.scene] = true;
  for (uint32_t i = live.index.scenes; i < live.entries(); ++i)
    if (const StoryEntry<S>* s = live.story_of(i); s && s->story)
      marks[i] = !s->story->triggers().empty();
  Controls* controls = &live.controls;
  const SidebarModel model{
      .rows = row_source(live),
      .has_triggers = std::move(marks),
      .sizes = live.sizes,
      .current = live.current,
      .group_cursor = live.group_cursor,
      .size = live.size,
      .reduce_motion = live.reduce_motion,
      .focus_zone = live.keys.zone,
      .dark = live.dark,
      .filter = &live.controls.filter,
      .filter_edit = element::Fn<edit::TextEdit&(States)>(
          [controls](States) -> edit::TextEdit& { return controls->filter; }),
  };
  return playground::sidebar(model, {theme, dark, accent, titlebar_inset, width, height});
}

template <class S>
El window_view(Live<S>& live, const S& app,
               const std::function<El(const S&, runtime::Cx&)>& app_view, runtime::Cx& cx,
               float width, float height) {
  const bool dark = live.dark_of ? live.dark_of(app) : cx.dark;
  const tok::Theme& theme = tok::theme(dark);
  if (!live.is_open()) {
    if (!live.launcher) return app_view(app, cx);
    return launcher_view(app_view(app, cx), {live.order.size(), live.toggle_shortcut}, theme, width,
                         height);
  }
  const auto [sidebar_w, side_w] =
      widths::clamp_pair(live.controls.sidebar_w, live.controls.side_w, width);
  OpenModel m;
  m.controls = &live.controls;
  m.width = width;
  m.height = height;
  m.dark = dark;
  m.stage_dark = live.dark == 2 ? dark : live.dark == 1;
  m.accent = cx.accent[dark ? 1 : 0];
  m.ring = cx.accent[dark ? 3 : 2];
  m.generation = live.generation;
  m.focus_zone = live.keys.zone;
  m.current = live.current;
  const float avail = width - sidebar_w - side_w - 2;
  const uint32_t cur = live.current;
  const StoryEntry<S>* story = live.story_of(cur);
  Mounted* mounted = live.mounted(cur);
  if (story && story->story && mounted) m.declared = story->story->size();
  if (live.size >= 1 && live.size <= live.sizes.size())
    m.preset = std::pair{live.sizes[live.size - 1].width, live.sizes[live.size - 1].height};
  if (story && story->story) {
    m.option = story->story->stage(avail);
  } else if (!story) {
    for (const auto& o : live.stage_options)
      if (o.scene == cur) m.option = o.option;
  }

  // The stage's content under a context of the stage's appearance.
  const auto nested = [&] {
    runtime::Cx inner = cx.nested();
    inner.dark = m.stage_dark;
    inner.titlebar_inset = 0;
    if (live.reduce_motion) inner.reduced_motion = true;
    return inner;
  };
  {
    runtime::Cx inner = nested();
    if (live.scene_stage)
      m.content = app_view(live.scene_stage->state, inner);
    else if (story && story->story && mounted)
      m.content = story->story->view_state(app, *mounted, inner);
    else if (story && !story->story && story->view)
      m.content = story->view(app, inner);
    cx.merge_child(std::move(inner));
  }

  if (cur < live.entries()) {
    const bool scene = live.is_scene(cur);
    m.title = split(live.index.names[cur], scene ? "Scenes" : "Pages");
  }
  if (live.scene_stage) {
    for (const auto& c : live.side_columns)
      if (c.scene == cur) {
        runtime::Cx inner = cx.nested();
        const S& stage = live.scene_stage->state;
        if (c.kind == 1 && c.with_app)
          m.slot = c.with_app(stage, app, inner);
        else if (c.kind == 2 && c.focused)
          m.slot = c.focused(stage, live.slot_focused, inner);
        else if (c.build)
          m.slot = c.build(stage, inner);
        cx.merge_child(std::move(inner));
        break;
      }
    for (const auto& c : live.side_columns)
      m.slot_focusable = m.slot_focusable || (c.scene == cur && c.kind == 2);
  } else if (story && story->story && mounted) {
    runtime::Cx inner = cx.nested();
    m.slot = story->story->side(app, *mounted, live.slot_focused, inner);
    cx.merge_child(std::move(inner));
    m.slot_focusable = story->story->side_takes_keys(*mounted);
  }
  if (live.is_scene(cur) || (story && story->story)) m.variants = live.variants_of(cur);
  m.chosen = cur < live.variant_of.size() ? live.variant_of[cur] : 0;
  m.triggers = triggers(live);
  m.sidebar = sidebar(live, theme, dark, m.accent, cx.titlebar_inset, sidebar_w, height);
  return open_view(std::move(m));
}

}  // namespace quon::playground
