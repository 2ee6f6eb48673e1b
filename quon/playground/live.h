// The live playground of one window: its entries (the application's scenes, then its stories)
// in display order, the current entry with its stage, the collapsed groups, the queued requests
// and their effects, and the stage work of each turn. The runtime holds it through the slot it
// declares.
#pragma once

#include <algorithm>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/fatal.h"
#include "quon/element/el.h"
#include "quon/playground/keys.h"
#include "quon/playground/names.h"
#include "quon/playground/spec.h"
#include "quon/playground/stage.h"
#include "quon/playground/widths.h"
#include "quon/runtime/playground/slot.h"

namespace quon::playground {

using runtime::playground::Request;
using GroupChange = element::el::tx::GroupChange;

// The warning for a spec entry that names no scene, which is then dropped.
void warn_unknown_scene(std::string_view scene);
// Prints a failed open_playground_at lookup.
void warn_open_at(std::string_view message);
// Whether the text is empty once white space is trimmed.
bool blank(std::string_view text);

template <class S>
class Live;
// The window's view while the runtime holds the playground (window_view.h).
template <class S>
El window_view(Live<S>& live, const S& app, const std::function<El(const S&, runtime::Cx&)>& view,
               runtime::Cx& cx, float width, float height);
template <class S>
RowSource row_source(const Live<S>& live);
template <class S>
std::vector<TriggerEntry> triggers(const Live<S>& live);

template <class S>
class Live final : public runtime::playground::TypedSlot<S> {
 public:
  using View = typename runtime::playground::TypedSlot<S>::View;
  struct SceneEntry {
    std::string_view name;
    std::function<void(S&)> setup;
  };
  struct SceneTrigger {
    uint32_t scene = 0;
    std::string_view label;
    char32_t key = 0;
    stage::TriggerFn<S> run;
  };
  struct SceneSide {
    uint32_t scene = 0;
    uint8_t kind = 0;
    ViewFn<S> build;
    std::function<El(const S&, const S&, runtime::Cx&)> with_app;
    std::function<El(const S&, bool, runtime::Cx&)> focused;
  };
  struct SceneStageOption {
    uint32_t scene = 0;
    uint8_t option = 0;
  };
  struct Variant {
    std::string_view name;
    uint32_t scene = 0;
    std::function<void(S&)> apply;
  };

  // From the playground declaration and the application's (its scenes, init hook and poll hook).
  template <class AppSpecT>
  Live(PlaygroundSpec<S> spec, const AppSpecT& app, bool windowed) {
    this->windowed = windowed;
    controls.width_saver = std::move(spec.widths_saver);
    for (const auto& s : app.scenes)
      scenes.push_back({s.name, s.apply});
    if (app.init) new_state = app.init;
    if (app.poll) tick_scene = app.poll;
    stories = std::move(spec.stories);
    index.scenes = uint32_t(scenes.size());
    for (const SceneEntry& s : scenes)
      index.names.push_back(s.name);
    for (const StoryEntry<S>& s : stories)
      index.names.push_back(s.name);
    index.group_order = std::move(spec.group_order);
    for (Trigger<S>& t : spec.triggers)
      if (const auto i = resolve(t.scene))
        triggers.push_back({*i, t.label, t.key, std::move(t.run)});
    for (SideColumn<S>& c : spec.side_columns)
      if (const auto i = resolve(c.scene))
        side_columns.push_back(
            {*i, c.kind, std::move(c.build), std::move(c.with_app), std::move(c.focused)});
    for (const StageOption& o : spec.stage_options)
      if (const auto i = resolve(o.scene)) stage_options.push_back({*i, o.option});
    for (SceneVariant<S>& v : spec.scene_variants)
      if (const auto i = resolve(v.scene))
        scene_variants.push_back({v.name, *i, std::move(v.apply)});
    sizes = std::move(spec.sizes);
    variant_of.assign(index.size(), 0);
    story_states.assign(stories.size(), nullptr);
    collapsed_by_default = spec.collapsed_by_default;
    launcher = spec.launcher;
    copy_state = std::move(spec.copy_state);
    leave_scene = std::move(spec.leave_scene);
    stage_takes_keys = std::move(spec.stage_takes_keys);
    dark_of = std::move(spec.dark_of);
    groups_loader = std::move(spec.groups_loader);
    groups_saver = std::move(spec.groups_saver);
    toggle_shortcut = spec.toggle_shortcut;
    std::vector<uint32_t> all(index.size());
    for (uint32_t i = 0; i < all.size(); ++i)
      all[i] = i;
    order = index.gather(all, 0);
    current = order.empty() ? 0 : order.front();
    if (collapsed_by_default) closed_groups = all_groups();
    if (spec.widths_loader) {
      const auto [sidebar, side] = (*spec.widths_loader)();
      controls.set_widths(sidebar, side);
    }
    this->keys.toggle = windowed ? std::nullopt : toggle_shortcut;
    if (stage_takes_keys)
      this->keys.app_first = element::Fn<bool(States)>(
          [this](States s) { return !is_stateful(current) && stage_takes_keys(s.get<S>()); });
    sync_keys();
  }

  // Queries.
  uint32_t entries() const { return index.size(); }
  bool is_open() const { return this->keys.open; }
  bool is_scene(uint32_t i) const { return i < index.scenes; }
  const StoryEntry<S>* story_of(uint32_t i) const {
    return i >= index.scenes && i < index.size() ? &stories[i - index.scenes] : nullptr;
  }
  bool is_stateful(uint32_t i) const {
    const StoryEntry<S>* s = story_of(i);
    return s && s->story;
  }
  Mounted* mounted(uint32_t i) {
    if (!is_stateful(i)) return nullptr;
    Mounted& m = story_states[i - index.scenes];
    return m ? &m : nullptr;
  }
  std::optional<uint32_t> find(std::string_view name, std::span<const uint32_t> candidates) const {
    return index.find(name, candidates);
  }
  std::optional<uint32_t> scene_index(std::string_view name) const {
    std::vector<uint32_t> all(index.scenes);
    for (uint32_t i = 0; i < all.size(); ++i)
      all[i] = i;
    return index.find(name, all);
  }
  std::vector<std::string_view> all_groups() const { return index.all_groups(order); }
  std::vector<std::string> variants_of(uint32_t entry) const {
    std::vector<std::string> names;
    if (is_scene(entry)) {
      for (const Variant& v : scene_variants)
        if (v.scene == entry) names.emplace_back(v.name);
    } else if (is_stateful(entry)) {
      names = story_of(entry)->story->variants();
    }
    return names;
  }

  // Reveals the entry in the sidebar: its group and every ancestor open.
  void reveal(uint32_t entry) {
    group_cursor.reset();
    if (entry >= entries()) return;
    const std::vector<std::string_view> paths = group_and_ancestors(index.group_of(entry));
    const size_t before = closed_groups.size();
    std::erase_if(closed_groups, [&](std::string_view g) {
      return std::find(paths.begin(), paths.end(), g) != paths.end();
    });
    if (closed_groups.size() != before) persist_groups();
  }

  // Makes the entry current with a new stage, or a mounted story, and fires its 'r' trigger.
  void show(uint32_t entry, S& app) {
    if (leave_scene && scene_stage) leave_scene(*scene_stage, app);
    if (Mounted* m = mounted(current)) story_of(current)->story->leave(*m);
    current = entries() == 0 ? 0 : std::min(entry, entries() - 1);
    scene_stage.reset();
    ++generation;
    if (entries() > 0 && is_scene(current)) {
      S state = scene_state(app);
      if (scenes[current].setup) scenes[current].setup(state);
      uint32_t n = 0;
      for (const Variant& v : scene_variants) {
        if (v.scene != current) continue;
        if (n++ == variant_of[current] && v.apply) v.apply(state);
      }
      scene_stage = std::make_unique<stage::SceneStage<S>>(std::move(state));
    } else if (is_stateful(current) && !mounted(current)) {
      story_states[current - index.scenes] =
          story_of(current)->story->mount(app, variant_of[current], now);
    }
    sync_keys();
    fire(U'r');
  }

  void fire(char32_t key) {
    if (!is_open()) return;
    if (scene_stage) {
      for (const SceneTrigger& t : triggers)
        if (t.scene == current && t.key == key) {
          scene_stage->steps.push_back({now, stage::step_of_trigger(t.run)});
          return;
        }
      return;
    }
    if (Mounted* m = mounted(current)) story_of(current)->story->trigger(*m, key, now);
  }

  // Chooses the story and variant named at launch; the error is the lookup's message.
  std::expected<void, std::string> select(const std::optional<std::string>& story,
                                          const std::optional<std::string>& variant) {
    uint32_t target = current;
    if (story) {
      const std::optional<uint32_t> found = find(*story, order);
      if (!found) return std::unexpected(no_story_message(*story, index, order));
      target = *found;
    }
    if (!variant) return {};
    if (entries() == 0) return std::unexpected(no_story_message(*variant, index, order));
    const auto v = find_variant(variants_of(target), *variant, index.names[target]);
    if (!v) return std::unexpected(v.error());
    choose_variant(target, *v);
    return {};
  }

  // TypedSlot.
  bool apply_requests(S& app, double at) override {
    now = at;
    if (groups_loader) {
      const std::vector<std::string> loaded = (*std::exchange(groups_loader, std::nullopt))();
      closed_groups.clear();
      for (const std::string_view g : all_groups()) {
        const bool listed = std::find(loaded.begin(), loaded.end(), g) != loaded.end();
        if (listed != collapsed_by_default) closed_groups.push_back(g);
      }
    }
    if (widths_loader) {
      const auto [sidebar, side] = (*std::exchange(widths_loader, std::nullopt))();
      controls.set_widths(sidebar, side);
    }
    std::vector<Request> queue = std::exchange(this->requests, {});
    for (Request& r : queue)
      apply(r, app);
    keep_cursor_visible();
    sync_keys();
    return !queue.empty();
  }

  States states(S& app) override {
    if (!is_open()) return States::of(app);
    if (scene_stage) return States::of(scene_stage->state);
    if (Mounted* m = mounted(current)) return story_of(current)->story->state(app, *m);
    return States::of(app);
  }

  El window_view(const S& app, const View& view, runtime::Cx& cx, float width,
                 float height) override {
    return playground::window_view(*this, app, view, cx, width, height);
  }

  std::optional<bool> turn(S&, element::el::tx::Tx& fx, double at) override {
    if (!is_open()) return std::nullopt;
    Mounted* m = mounted(current);
    const bool scene_work = scene_stage && (tick_scene || !scene_stage->steps.empty());
    const bool story_work = !scene_stage && m && story_of(current)->story->wants_ticks(*m);
    if (!scene_work && !story_work) return std::nullopt;
    now = at;
    if (story_work) return story_of(current)->story->tick(*m, fx, this->presses, now);
    bool changed = stage::run_due(*scene_stage, fx, this->presses, now);
    if (tick_scene && scene_stage) changed |= tick_scene(scene_stage->state, fx, now);
    return changed;
  }

  bool steps_due(double at) const override {
    return is_open() && scene_stage && stage::has_due(*scene_stage, at);
  }

  KeyOutcome on_key(const element::KeyEvent& key, uint8_t zone) const override {
    const std::vector<TriggerEntry> pairs = playground::triggers(*this);
    const RowSource source = row_source(*this);
    const std::vector<tree::Row> rows = tree::rows(source);
    const KeyModel model{
        is_open(), source, rows, current, group_cursor, pairs, variants_of(current).size()};
    return playground::on_key(model, key, zone);
  }
  std::optional<uint32_t> first_story_row() const override {
    return playground::first_story_row(row_source(*this));
  }
  std::optional<uint32_t> filter_enter_target() const override {
    return playground::filter_enter_target(row_source(*this), current, group_cursor.has_value());
  }
  std::pair<float, float> column_widths(float width) const override {
    return widths::clamp_pair(controls.sidebar_w, controls.side_w, width);
  }

  bool wants_frames() const override {
    if (!is_open()) return false;
    if (scene_stage) return tick_scene || !scene_stage->steps.empty();
    const StoryEntry<S>* s = story_of(current);
    if (!s || !s->story) return false;
    const Mounted& m = story_states[current - index.scenes];
    return m && s->story->wants_ticks(m);
  }

  // Fields.
  Controls controls;
  std::vector<StoryEntry<S>> stories;
  std::vector<SceneTrigger> triggers;
  std::vector<SceneSide> side_columns;
  std::vector<SceneStageOption> stage_options;
  std::vector<Variant> scene_variants;
  std::vector<uint32_t> variant_of;
  std::vector<StageSize> sizes;
  std::vector<uint32_t> order;
  std::vector<std::string_view> closed_groups;
  std::vector<Mounted> story_states;
  std::optional<GroupsLoader> groups_loader;
  GroupsSaver groups_saver;
  bool collapsed_by_default = false;
  std::function<S()> new_state;
  std::vector<SceneEntry> scenes;
  std::function<S(const S&)> copy_state;
  std::function<void(stage::SceneStage<S>&, S&)> leave_scene;
  std::function<bool(const S&)> stage_takes_keys;
  std::function<bool(const S&)> dark_of;
  std::function<bool(S&, element::el::tx::Tx&, double)> tick_scene;
  uint32_t current = 0;
  std::optional<std::string_view> group_cursor;
  std::optional<WidthLoader> widths_loader;
  std::unique_ptr<stage::SceneStage<S>> scene_stage;
  uint32_t size = 0;
  double now = 0;
  uint32_t generation = 0;
  std::optional<element::Shortcut> toggle_shortcut;
  bool launcher = false;
  bool reduce_motion = false;
  uint8_t dark = 2;
  Index index;

 private:
  // A scene stage's own state: copied from the application's, or made fresh by its init hook.
  S scene_state(const S& app) {
    if (copy_state) return copy_state(app);
    if (new_state) return new_state();
    if constexpr (std::is_default_constructible_v<S>)
      return S{};
    else
      base::fatal("quon: the playground shows a scene of an application without an init hook");
  }

  std::optional<uint32_t> resolve(std::string_view scene) {
    const std::optional<uint32_t> i = scene_index(scene);
    if (!i) warn_unknown_scene(scene);
    return i;
  }

  // What key routing reads of the shown entry.
  void sync_keys() {
    this->keys.story_shown = is_open() && story_of(current) != nullptr;
    this->keys.story_has_state = is_open() && is_stateful(current);
  }

  void persist_groups() {
    if (!groups_saver || !*groups_saver) return;
    std::vector<std::string> list;
    if (collapsed_by_default) {
      for (const std::string_view g : all_groups())
        if (std::find(closed_groups.begin(), closed_groups.end(), g) == closed_groups.end())
          list.emplace_back(g);
    } else {
      list.assign(closed_groups.begin(), closed_groups.end());
    }
    (*groups_saver)(list);
  }

  void choose_variant(uint32_t entry, uint32_t variant) {
    variant_of[entry] = variant;
    if (is_stateful(entry)) story_states[entry - index.scenes] = nullptr;
  }

  void open_at(uint32_t entry, bool named, S& app) {
    this->keys.open = true;
    if (collapsed_by_default || named) reveal(entry);
    show(entry, app);
  }

  void open_named(std::optional<uint32_t> found, S& app) {
    if (is_open()) {
      if (found) {
        reveal(*found);
        show(*found, app);
      }
      return;
    }
    open_at(found.value_or(current), found.has_value(), app);
  }

  void close(S& app) {
    if (leave_scene && scene_stage) leave_scene(*scene_stage, app);
    this->keys.open = false;
    group_cursor.reset();
    this->keys.zone = 0;
    controls.reset_transient();
    std::fill(variant_of.begin(), variant_of.end(), 0u);
    scene_stage.reset();
    std::fill(story_states.begin(), story_states.end(), nullptr);
  }

  void replay(S& app) {
    if (is_stateful(current)) {
      story_states[current - index.scenes] = nullptr;
      show(current, app);
    } else if (is_scene(current) && entries() > 0) {
      show(current, app);
    }
  }

  void apply(Request& r, S& app) {
    using K = Request::Kind;
    switch (r.kind) {
      case K::Open:
        open_named(r.story ? find(*r.story, order) : std::nullopt, app);
        break;
      case K::OpenAt: {
        const std::optional<uint32_t> found = find(r.story.value_or(""), order);
        if (!found) {
          warn_open_at(no_story_message(r.story.value_or(""), index, order));
          if (!is_open()) open_at(current, false, app);
          break;
        }
        if (r.variant) {
          const auto v = find_variant(variants_of(*found), *r.variant, index.names[*found]);
          if (v)
            choose_variant(*found, *v);
          else
            warn_open_at(v.error());
        }
        open_named(found, app);
        break;
      }
      case K::Close:
        close(app);
        break;
      case K::Toggle:
        if (is_open()) {
          close(app);
        } else {
          this->keys.open = true;
          if (collapsed_by_default) reveal(current);
          show(current, app);
        }
        break;
      case K::Show:
        reveal(r.index);
        show(r.index, app);
        break;
      case K::Replay:
        replay(app);
        break;
      case K::Variant:
        if (entries() > 0 && r.index < variants_of(current).size()) {
          variant_of[current] = r.index;
          replay(app);
        }
        break;
      case K::Trigger:
        fire(r.key);
        break;
      case K::SetDark:
        dark = r.flag ? 1 : 0;
        break;
      case K::SetSize:
        size = r.index;
        break;
      case K::SetReduceMotion:
        reduce_motion = r.flag;
        break;
      case K::CursorGroup:
        group_cursor = r.group;
        break;
      case K::Group:
        change_group(r.group, r.change);
        break;
    }
  }

  void change_group(std::string_view group, GroupChange change) {
    if (!blank(controls.filter.text)) return;
    const auto at = std::find(closed_groups.begin(), closed_groups.end(), group);
    const size_t before = closed_groups.size();
    bool changed = false;
    switch (change) {
      case GroupChange::Close:
        if (at == closed_groups.end()) {
          closed_groups.push_back(group);
          changed = true;
        }
        break;
      case GroupChange::Open:
        std::erase(closed_groups, group);
        changed = closed_groups.size() != before;
        break;
      case GroupChange::Toggle:
        if (at != closed_groups.end())
          std::erase(closed_groups, group);
        else
          closed_groups.push_back(group);
        changed = true;
        break;
    }
    if (changed) persist_groups();
  }

  void keep_cursor_visible() {
    if (!is_open() || !blank(controls.filter.text) || entries() == 0) return;
    std::vector<std::string_view> paths;
    if (group_cursor) {
      paths = group_and_ancestors(*group_cursor);
      paths.pop_back();
    } else {
      paths = group_and_ancestors(index.group_of(current));
    }
    for (const std::string_view p : paths)
      if (std::find(closed_groups.begin(), closed_groups.end(), p) != closed_groups.end()) {
        group_cursor = p;
        return;
      }
  }
};

}  // namespace quon::playground

#include "quon/playground/window_view.h"  // IWYU pragma: export
