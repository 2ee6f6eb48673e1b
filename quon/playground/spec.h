// What an application registers with App::playground: its stories, the triggers, side columns,
// stage options and variants of its scenes (each naming its scene), the stage sizes, the group
// order, the toggle chord, and its hooks and loaders.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quon/element/el.h"
#include "quon/element/shortcut.h"
#include "quon/playground/stage.h"
#include "quon/playground/story.h"
#include "quon/playground/widths.h"

namespace quon::runtime {
struct Cx;
}  // namespace quon::runtime

namespace quon::playground {

template <class S>
using ViewFn = std::function<El(const S&, runtime::Cx&)>;

// A view story draws the application state and keeps nothing; a stateful story has a `Story`.
template <class S>
struct StoryEntry {
  std::string_view name;
  ViewFn<S> view;
  std::shared_ptr<Story<S>> story;
};

template <class S>
struct Trigger {
  std::string_view scene;
  std::string_view label;
  char32_t key = 0;
  stage::TriggerFn<S> run;
};

// A scene's side-column content, built by kind: 0 from the stage's state, 1 from the stage's
// and the application's states (`with_app`), 2 from the stage's state and whether the focus is
// on the controls slot (`focused`), which also makes the slot take the focus.
template <class S>
struct SideColumn {
  std::string_view scene;
  uint8_t kind = 0;
  ViewFn<S> build;
  std::function<El(const S& stage, const S& app, runtime::Cx&)> with_app{};
  std::function<El(const S& stage, bool slot_focused, runtime::Cx&)> focused{};
};

struct StageOption {
  std::string_view scene;
  uint8_t option = 0;  // 0 centred, 1 page, 2 fill
};

template <class S>
struct SceneVariant {
  std::string_view name;
  std::string_view scene;
  std::function<void(S&)> apply;
};

struct StageSize {
  std::string_view name;
  float width = 0, height = 0;
};

using GroupsLoader = std::move_only_function<std::vector<std::string>()>;
using GroupsSaver = std::shared_ptr<std::function<void(const std::vector<std::string>&)>>;

template <class S>
struct PlaygroundSpec {
  std::vector<StoryEntry<S>> stories;
  std::vector<Trigger<S>> triggers;
  std::vector<SideColumn<S>> side_columns;
  std::vector<StageOption> stage_options;
  std::vector<SceneVariant<S>> scene_variants;
  std::vector<StageSize> sizes;
  std::vector<std::string_view> group_order;
  std::optional<element::Shortcut> toggle_shortcut;
  bool collapsed_by_default = false;
  bool launcher = false;
  std::function<S(const S&)> copy_state;
  std::function<void(stage::SceneStage<S>&, S&)> leave_scene;
  std::function<bool(const S&)> stage_takes_keys;
  std::function<bool(const S&)> dark_of;
  std::optional<GroupsLoader> groups_loader;
  GroupsSaver groups_saver;
  std::optional<WidthLoader> widths_loader;
  WidthSaver widths_saver;
  bool enabled = true;

  PlaygroundSpec& view_story(std::string_view name, ViewFn<S> view) {
    stories.push_back({name, std::move(view), nullptr});
    return *this;
  }
  PlaygroundSpec& story(std::string_view name, std::shared_ptr<Story<S>> s) {
    stories.push_back({name, nullptr, std::move(s)});
    return *this;
  }
  PlaygroundSpec& trigger(std::string_view scene, std::string_view label, char32_t key,
                          std::function<void(S&, stage::Play<S>&)> run) {
    triggers.push_back(
        {scene, label, key, std::make_shared<std::function<void(S&, stage::Play<S>&)>>(run)});
    return *this;
  }
  PlaygroundSpec& variant(std::string_view scene, std::string_view name,
                          std::function<void(S&)> apply) {
    scene_variants.push_back({name, scene, std::move(apply)});
    return *this;
  }
};

}  // namespace quon::playground
