// The menu model, its validation and the native bar built from it.
#include "quon/platform/native_menu.h"

#include <fmt/core.h>

#include <set>

#include "base/log.h"
#include "os/appkit/main_menu.h"

namespace quon::platform::native_menu {

namespace {

std::vector<os::appkit::MenuBarMenu> standard_menus(const std::string& name) {
  using os::appkit::MenuBarItem;
  const auto of_app = [&](const char* verb) {
    return name.empty() ? std::string(verb) : verb + (" " + name);
  };
  return {
      {name,
       {MenuBarItem{"", of_app("About")}, MenuBarItem{"", "-"}, MenuBarItem{"", of_app("Hide")},
        MenuBarItem{"", "-"}, MenuBarItem{"", of_app("Quit")}}},
      {"Edit",
       {MenuBarItem{"", "Undo"}, MenuBarItem{"", "Redo"}, MenuBarItem{"", "-"},
        MenuBarItem{"", "Cut"}, MenuBarItem{"", "Copy"}, MenuBarItem{"", "Paste"},
        MenuBarItem{"", "Select All"}}},
      {"Window", {MenuBarItem{"", "Minimize"}, MenuBarItem{"", "Zoom"}}},
  };
}

// The item `item` names: by id first, then by title; an error when none or several match or
// the one found is disabled. Called under the model's lock.
std::expected<const Item*, MenuError> find(const Model& model, std::string_view item) {
  std::vector<const Item*> by_id, by_title;
  for (const Menu& m : model.menus)
    for (const Item& i : m.items) {
      if (!i.id.empty() && i.id == item) by_id.push_back(&i);
      if (i.title == item) by_title.push_back(&i);
    }
  const std::vector<const Item*>& found = by_id.empty() ? by_title : by_id;
  if (found.empty())
    return std::unexpected(MenuError{MenuError::Kind::NoSuchItem, std::string(item)});
  if (found.size() > 1)
    return std::unexpected(MenuError{MenuError::Kind::Ambiguous, std::string(item)});
  if (!found.front()->enabled)
    return std::unexpected(MenuError{MenuError::Kind::Disabled, std::string(item)});
  return found.front();
}

}  // namespace

std::string MenuError::message() const {
  switch (kind) {
    case Kind::NoSuchItem:
      return fmt::format("the menus have no item {}", item);
    case Kind::Disabled:
      return fmt::format("menu item {} is disabled", item);
    case Kind::Ambiguous:
      return fmt::format("several menu items match {}", item);
    case Kind::DuplicateId:
      break;
  }
  return fmt::format("menu item id {} is used more than once", item);
}

void Model::declare(std::vector<Menu> declared) {
  std::lock_guard lock(mutex);
  menus = std::move(declared);
  ++generation;
}

std::vector<MenuError> validate(const std::vector<Menu>& menus) {
  std::vector<MenuError> errors;
  std::set<std::string_view> ids;
  for (const Menu& m : menus)
    for (const Item& i : m.items)
      if (!i.id.empty() && !ids.insert(i.id).second)
        errors.push_back({MenuError::Kind::DuplicateId, i.id});
  return errors;
}

void set_menus(Model& model, State& state, bool flag) {
  {
    std::lock_guard lock(model.mutex);
    model.set = true;
    model.set_flag = flag;
  }
  state.built = 0;
  sync_native(model, state);
}

void sync_native(Model& model, State& state) {
  std::vector<os::appkit::MenuBarMenu> bar;
  std::vector<MenuError> errors;
  {
    std::lock_guard lock(model.mutex);
    if (state.built == model.generation) return;
    state.built = model.generation;
    if (model.standard) bar = standard_menus(model.app_name);
    if (model.set) {
      errors = validate(model.menus);
      for (const Menu& m : model.menus) {
        os::appkit::MenuBarMenu out{m.title, {}};
        for (const Item& i : m.items)
          out.items.push_back({i.id, i.title, i.enabled});
        bar.push_back(std::move(out));
      }
    }
  }
  for (const MenuError& e : errors)
    base::log_line("quon: ", e.message());
  os::appkit::set_main_menu(std::move(bar));
}

std::expected<void, MenuError> activate_item(const std::shared_ptr<Model>& model,
                                             std::string_view item,
                                             const std::function<void(Handler)>& queue) {
  uint64_t generation = 0;
  std::string id;
  {
    std::lock_guard lock(model->mutex);
    if (auto errors = validate(model->menus); !errors.empty())
      return std::unexpected(errors.front());
    auto found = find(*model, item);
    if (!found) return std::unexpected(found.error());
    generation = model->generation;
    id = (*found)->id.empty() ? (*found)->title : (*found)->id;
  }
  queue([model, generation, id](States states, Tx& tx) {
    Handler handler;
    {
      std::lock_guard lock(model->mutex);
      if (model->generation != generation) return false;
      if (auto found = find(*model, id); found) handler = (*found)->handler;
    }
    return handler ? handler(states, tx) : false;
  });
  return {};
}

void clear_menus(Model& model) {
  std::lock_guard lock(model.mutex);
  model.menus.clear();
  model.set = false;
  ++model.generation;
}

namespace standard_macos {

void install(Model& model, bool flag) {
  std::lock_guard lock(model.mutex);
  if (flag == model.standard) return;
  model.standard = flag;
  ++model.generation;
}

void adopt(os::appkit::NSWindow&) {
  if (os::appkit::main_menu().empty()) os::appkit::set_main_menu(standard_menus(""));
}

}  // namespace standard_macos

}  // namespace quon::platform::native_menu
