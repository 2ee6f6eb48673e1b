// The standard menus, the model's validation and activation, its mirror in the main menu and
// the Dock menu, and the key fallbacks that standard and deferring items leave for the host.
#include "quon/platform/native_menu.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <set>
#include <unordered_map>

#include "base/log.h"
#include "os/appkit/appearance.h"
#include "os/appkit/application.h"
#include "os/appkit/ns_menu.h"
#include "os/appkit/ns_window.h"
#include "os/appkit/object_runtime.h"
#include "os/dispatch/main_queue.h"

namespace quon::platform::native_menu {
namespace native_menu_impl {

namespace ak = os::appkit;

struct Row {
  const char* menu;
  const char* title;
  const char* selector;
  char key;
  uint16_t code;
  bool shift;
  bool separator_before;
};

constexpr std::array<Row, 8> kStandard{{
    {"Edit", "Undo", "undo:", 'z', 6, false, false},
    {"Edit", "Redo", "redo:", 'z', 6, true, false},
    {"Edit", "Cut", "cut:", 'x', 7, false, true},
    {"Edit", "Copy", "copy:", 'c', 8, false, false},
    {"Edit", "Paste", "paste:", 'v', 9, false, false},
    {"Edit", "Select All", "selectAll:", 'a', 0, false, false},
    {"Window", "Minimize", "performMiniaturize:", 'm', 46, false, false},
    {"Window", "Close", "performClose:", 'w', 13, false, false},
}};
constexpr size_t kMinimizeRow = 6, kCloseRow = 7;

const Row* row_of(std::string_view selector) {
  for (const Row& r : kStandard)
    if (selector == r.selector) return &r;
  return nullptr;
}

// The main thread's menu state; each flag is set once.
struct MenuThread {
  bool first_call_done = false;
  bool installed = false;
  bool adopted = false;
  bool native_exists = false;
  std::shared_ptr<ak::Class> dock_hooked;
  std::shared_ptr<ak::NSMenu> parked_app_menu;
  std::shared_ptr<ak::NSMenu> dock_menu;
  std::optional<std::pair<int32_t, KeyFallback>> pending;
};

MenuThread& menu_thread() {
  thread_local MenuThread t;
  return t;
}

std::string lower_ascii(std::string s) {
  for (char& c : s)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trimmed(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\n\r\f\v");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\n\r\f\v");
  return std::string(s.substr(b, e - b + 1));
}

MenuError error(MenuError::Kind kind, std::string text = {}) {
  return {kind, std::move(text)};
}

// Top-level menus sit by rank; index 0, the application menu, never moves.
int rank_of(std::string_view title) {
  if (title == "File") return 1;
  if (title == "Edit") return 2;
  if (title == "Window") return 4;
  if (title == "Help") return 5;
  return 3;
}

struct TopLevel {
  std::shared_ptr<ak::NSMenuItem> item;
  std::shared_ptr<ak::NSMenu> menu;
};

TopLevel add_top_level(ak::NSMenu& main, const std::string& title) {
  auto menu = std::make_shared<ak::NSMenu>(title);
  auto item = ak::NSMenuItem::make(title, "", "");
  item->modifier_mask = 0;
  item->submenu = menu;
  const int rank = rank_of(title);
  size_t at = main.items().size();
  for (size_t i = 1; i < main.items().size(); ++i)
    if (rank_of(main.items()[i]->title) > rank) {
      at = i;
      break;
    }
  main.insert_item(item, at);
  return {item, menu};
}

// The first top-level item titled `title` with a submenu; one without a submenu ends the search.
std::shared_ptr<ak::NSMenu> find_top_level(const ak::NSMenu& main, const std::string& title) {
  for (const auto& item : main.items())
    if (item->title == title) return item->submenu;
  return nullptr;
}

void fill_app_menu(ak::NSMenu& menu) {
  const std::string name = ak::process_name();
  auto add = [&](std::string title, std::string action, std::string key, uint64_t mask) {
    auto item = ak::NSMenuItem::make(std::move(title), std::move(action), std::move(key));
    item->modifier_mask = mask;
    menu.add_item(item);
    return item;
  };
  add("About " + name, "orderFrontStandardAboutPanel:", "", ak::kModifierCommand);
  menu.add_item(ak::NSMenuItem::separator_item());
  auto services = add("Services", "", "", ak::kModifierCommand);
  services->submenu = std::make_shared<ak::NSMenu>("Services");
  ak::application_menus().services_menu = services->submenu;
  add("Hide " + name, "hide:", "h", ak::kModifierCommand);
  add("Hide Others", "hideOtherApplications:", "h", 0x180000);
  add("Show All", "unhideAllApplications:", "", ak::kModifierCommand);
  menu.add_item(ak::NSMenuItem::separator_item());
  add("Quit " + name, "terminate:", "q", ak::kModifierCommand);
}

bool bare_default(const ak::NSMenu& main) {
  if (main.items().size() != 1) return false;
  const auto& sub = main.items().front()->submenu;
  if (!sub || sub->items().empty()) return false;
  return sub->items().front()->action == "orderFrontStandardAboutPanel:" &&
         sub->items().back()->action == "terminate:";
}

struct Equivalent {
  std::string key;
  bool command = false, shift = false, option = false, control = false;
  friend bool operator==(const Equivalent&, const Equivalent&) = default;
};

void collect(const ak::NSMenu& menu, std::vector<Equivalent>& out) {
  for (const auto& item : menu.items()) {
    if (item->tag != kStandardTag && !item->key_equivalent.empty()) {
      Equivalent e;
      e.key = lower_ascii(item->key_equivalent);
      e.command = item->modifier_mask & ak::kModifierCommand;
      e.option = item->modifier_mask & ak::kModifierOption;
      e.control = item->modifier_mask & ak::kModifierControl;
      e.shift = (item->modifier_mask & ak::kModifierShift) || e.key != item->key_equivalent;
      out.push_back(std::move(e));
    }
    if (item->submenu) collect(*item->submenu, out);
  }
}

// Calls `f` with each tagged standard item one level below the main menu's top level.
template <class F>
void each_standard(const ak::NSMenu& main, F&& f) {
  for (const auto& top : main.items()) {
    if (!top->submenu) continue;
    for (const auto& item : top->submenu->items())
      if (item->tag == kStandardTag)
        if (const Row* r = row_of(item->action)) f(*item, *r);
  }
}

// A standard item gives its shortcut up to any other item with the same Command chord.
void refresh_standard_equivalents() {
  const auto& main = ak::application_menus().main_menu;
  if (!main) return;
  std::vector<Equivalent> taken;
  collect(*main, taken);
  each_standard(*main, [&](ak::NSMenuItem& item, const Row& r) {
    const Equivalent mine{std::string(1, r.key), true, r.shift, false, false};
    const bool lost = std::find(taken.begin(), taken.end(), mine) != taken.end();
    item.key_equivalent = lost ? "" : std::string(1, r.key);
  });
}

// The view class the window layer makes its content views with.
std::shared_ptr<ak::Class> window_view_class() {
  return ak::content_view_class();
}

void discard_marked(ak::Object& view) {
  auto* v = dynamic_cast<ak::NSView*>(&view);
  if (!v || !v->has_marked_text()) return;
  v->discard_marked_text();
  v->unmark_text();
}

void standard_action(ak::Object& self, const std::string& selector) {
  const Row* row = row_of(selector);
  if (!row) return;
  auto* view = dynamic_cast<ak::NSView*>(&self);
  const ak::NSWindow* window = view ? view->window() : nullptr;
  std::optional<std::pair<int32_t, KeyFallback>> fallback;
  const bool close = row == &kStandard[kCloseRow], minimize = row == &kStandard[kMinimizeRow];
  if ((close || minimize) && window && !window->is_panel &&
      window->standard_window_button_enabled(close ? 0 : 1).value_or(false))
    fallback = std::pair{
        int32_t(row->key),
        KeyFallback{close ? KeyFallback::Kind::Close : KeyFallback::Kind::Minimize, nullptr}};
  menu_thread().pending = std::move(fallback);
  discard_marked(self);
  const std::optional<ak::NSEvent> current = ak::NSApplication::shared().current_event();
  const uint64_t want = ak::kModifierCommand | (row->shift ? ak::kModifierShift : uint64_t(0));
  constexpr uint64_t kChord =
      ak::kModifierCommand | ak::kModifierShift | ak::kModifierOption | ak::kModifierControl;
  if (current && current->type == ak::EventType::KeyDown &&
      lower_ascii(current->characters_ignoring_modifiers) == std::string(1, row->key) &&
      (current->modifier_flags & kChord) == want) {
    self.send("keyDown:", {*current});
  } else {
    std::string chars(1, row->shift && std::isalpha(static_cast<unsigned char>(row->key))
                             ? char(std::toupper(static_cast<unsigned char>(row->key)))
                             : row->key);
    const uint32_t number = window ? window->window_number : 0;
    self.send("keyDown:",
              {ak::key_event(ak::EventType::KeyDown, row->shift ? 0x120000 : 0x100000,
                             ak::system_uptime(), number, chars, chars, false, row->code)});
    self.send("keyUp:",
              {ak::key_event(ak::EventType::KeyUp, ak::current_modifier_flags(),
                             ak::system_uptime(), number, chars, chars, false, row->code)});
  }
  menu_thread().pending.reset();
}

template <class F>
void guarded(const char* what, F&& f) {
  try {
    f();
  } catch (...) {
    base::log_line("quon: ", what);
  }
}

const std::unordered_map<std::string_view, std::string_view>& named_equivalents() {
  static const std::unordered_map<std::string_view, std::string_view> table = {
      {"backspace", "\x08"}, {"enter", "\r"},        {"space", " "},       {"tab", "\t"},
      {"escape", "\x1b"},    {"delete", "\uF728"},   {"end", "\uF72B"},    {"home", "\uF729"},
      {"insert", "\uF727"},  {"pagedown", "\uF72D"}, {"pageup", "\uF72C"}, {"down", "\uF701"},
      {"left", "\uF702"},    {"right", "\uF703"},    {"up", "\uF700"},
  };
  return table;
}

std::string utf8_of(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
  return out;
}

// The item `text` names under the model's lock, by the activation rules.
std::expected<const MenuItem*, MenuError> resolve(const Model& m, std::string_view text) {
  if (!m.menus_running) return std::unexpected(error(MenuError::Kind::NotRunning));
  const MenuItem* found = nullptr;
  for (const MenuItem& i : m.menu_items)
    if (!i.separator && i.id == text) {
      found = &i;
      break;
    }
  if (!found) {
    for (const MenuItem& i : m.menu_items) {
      if (i.separator || i.title != text) continue;
      if (found) return std::unexpected(error(MenuError::Kind::Ambiguous, std::string(text)));
      found = &i;
    }
  }
  if (!found) return std::unexpected(error(MenuError::Kind::UnknownItem, std::string(text)));
  if (!found->enabled) return std::unexpected(error(MenuError::Kind::Disabled, std::string(text)));
  return found;
}

// The target of a placed item: its id, the activation, enabled and defer flags.
struct TargetData {
  std::string id;
  std::shared_ptr<const std::function<void(std::string)>> activate;
  bool enabled = true;
  bool defer_to_view = false;
};

class Target final : public ak::Object {
 public:
  Target(std::shared_ptr<ak::Class> cls, TargetData data)
      : ak::Object(std::move(cls)), data(std::move(data)) {}
  TargetData data;
};

void menu_action(Target& target) {
  if (!target.data.enabled) return;
  auto activate = target.data.activate;
  const std::string id = target.data.id;
  auto call = std::make_shared<const std::function<void()>>([activate, id] {
    if (activate && *activate) (*activate)(id);
  });
  if (target.data.defer_to_view && os::dispatch::is_main()) {
    const auto cls = window_view_class();
    const std::optional<ak::NSEvent> current = ak::NSApplication::shared().current_event();
    ak::NSWindow* key = nullptr;
    for (ak::NSWindow* w : ak::application_windows())
      if (w->is_key) key = w;
    ak::NSView* responder = key ? key->content_view.get() : nullptr;
    if (cls && current && current->type == ak::EventType::KeyDown && key && !key->is_panel &&
        responder && responder->object_class() == cls) {
      menu_thread().pending = std::pair{int32_t(-1), KeyFallback{KeyFallback::Kind::Run, call}};
      discard_marked(*responder);
      responder->send("keyDown:", {*current});
      const bool untaken = std::exchange(menu_thread().pending, std::nullopt).has_value();
      if (untaken) (*call)();
      return;
    }
  }
  (*call)();
}

std::shared_ptr<ak::Class> target_class() {
  static const std::shared_ptr<ak::Class> cls = [] {
    std::shared_ptr<ak::Class> c =
        ak::objc::allocate_class_pair(ak::objc::ns_object(), "QuonNativeMenuTarget");
    if (!c) return ak::objc::get_class("QuonNativeMenuTarget");
    ak::objc::class_add_method(*c, "dealloc",
                               [](ak::Object&, std::vector<std::any>) { return std::any{}; });
    ak::objc::class_add_method(*c, "quonMenuAction:", [](ak::Object& self, std::vector<std::any>) {
      guarded("native menu callback panicked", [&] {
        if (auto* t = dynamic_cast<Target*>(&self)) menu_action(*t);
      });
      return std::any{};
    });
    ak::objc::class_add_method(
        *c, "validateMenuItem:", [](ak::Object& self, std::vector<std::any>) -> std::any {
          auto* t = dynamic_cast<Target*>(&self);
          return t && t->data.enabled;
        });
    ak::objc::register_class_pair(c);
    return c;
  }();
  return cls;
}

std::expected<void, MenuError> hook_dock(MenuThread& t) {
  ak::NSApplication& app = ak::NSApplication::shared();
  std::shared_ptr<ak::Object> delegate = app.delegate();
  if (!delegate)
    return std::unexpected(error(MenuError::Kind::NativeFailure, "missing application delegate"));
  if (t.dock_hooked && delegate->object_class() == t.dock_hooked) return {};
  if (delegate->responds_to("applicationDockMenu:"))
    return std::unexpected(
        error(MenuError::Kind::NativeFailure, "application delegate already supplies a Dock menu"));
  const bool added = ak::objc::class_add_method(*delegate->object_class(), "applicationDockMenu:",
                                                [](ak::Object&, std::vector<std::any>) -> std::any {
                                                  const MenuThread& mt = menu_thread();
                                                  if (!mt.dock_menu)
                                                    return std::shared_ptr<ak::NSMenu>();
                                                  return mt.dock_menu;
                                                });
  if (!added)
    return std::unexpected(
        error(MenuError::Kind::NativeFailure, "could not install Dock menu hook"));
  t.dock_hooked = delegate->object_class();
  app.set_delegate(delegate);
  return {};
}

}  // namespace native_menu_impl

using namespace native_menu_impl;

void forget_thread_state() {
  menu_thread() = MenuThread{};
}

std::string MenuError::message() const {
  switch (kind) {
    case Kind::Unsupported:
      return "native menus are unsupported on this platform";
    case Kind::NotRunning:
      return "the menu's app is not running";
    case Kind::Owned:
      return "another Quon app owns the native menu";
    case Kind::Invalid:
      return "invalid menu: " + text;
    case Kind::UnknownItem:
      return "unknown menu item: " + text;
    case Kind::Ambiguous:
      return "ambiguous menu title: " + text + "; use its id";
    case Kind::Disabled:
      return "menu item is disabled: " + text;
    case Kind::NativeFailure:
      break;
  }
  return "native menu: " + text;
}

void Model::set_items(std::vector<MenuItem> items) {
  std::lock_guard lock(mutex);
  menu_items = std::move(items);
  ++menu_generation;
}

std::vector<MenuError> Model::take_errors() {
  std::lock_guard lock(mutex);
  return std::exchange(menu_errors, {});
}

std::expected<void, MenuError> validate(const std::vector<MenuItem>& items) {
  std::set<std::string> ids;
  for (const MenuItem& i : items) {
    if (i.placement.kind == MenuPlacement::Kind::Named && trimmed(i.placement.title).empty())
      return std::unexpected(error(MenuError::Kind::Invalid, "empty menu title"));
    if (i.separator) continue;
    if (trimmed(i.id).empty() || trimmed(i.title).empty())
      return std::unexpected(error(MenuError::Kind::Invalid, "empty id or title"));
    if (!ids.insert(i.id).second)
      return std::unexpected(error(MenuError::Kind::Invalid, "duplicate id " + i.id));
  }
  return {};
}

std::expected<void, MenuError> activate_item(const std::shared_ptr<Model>& model,
                                             std::string_view item,
                                             std::optional<uint64_t> generation) {
  std::string id;
  uint64_t current = 0;
  std::function<void(Handler)> queue;
  {
    std::lock_guard lock(model->mutex);
    if (generation && *generation != model->menu_generation) return {};
    auto found = resolve(*model, item);
    if (!found) return std::unexpected(found.error());
    id = (*found)->id;
    current = model->menu_generation;
    queue = model->queue;
  }
  if (!queue) return std::unexpected(error(MenuError::Kind::NotRunning));
  std::weak_ptr<Model> weak = model;
  queue([weak, id, current](States states, Tx& tx) {
    std::shared_ptr<Model> m = weak.lock();
    if (!m) return false;
    Handler action;
    {
      std::lock_guard lock(m->mutex);
      if (!m->menus_running || m->menu_generation != current) return false;
      auto found = resolve(*m, id);
      if (!found) return false;
      action = (*found)->action;
    }
    return action ? action(states, tx) : false;
  });
  return {};
}

std::optional<KeyFallback> take_unhandled(const std::optional<element::KeyEvent>& key) {
  if (!key) return std::nullopt;
  std::optional<std::pair<int32_t, KeyFallback>> slot =
      std::exchange(menu_thread().pending, std::nullopt);
  if (!slot) return std::nullopt;
  if (slot->first == -1) return slot->second;
  const element::KeyEvent& k = *key;
  if (k.is(element::Key::Kind::Command) && !k.modifiers.alt && !k.modifiers.ctrl &&
      int32_t(k.key.character) == slot->first)
    return slot->second;
  return std::nullopt;
}

void key_equivalent(ak::NSMenuItem& item, const std::optional<element::Shortcut>& shortcut) {
  if (!shortcut || shortcut->key == 255) {
    item.key_equivalent.clear();
    item.modifier_mask = 0;
    return;
  }
  const std::string_view name = shortcut->key_name();
  std::string key;
  if (auto it = named_equivalents().find(name); it != named_equivalents().end()) {
    key = it->second;
  } else if (name.size() >= 2 && name[0] == 'f' &&
             std::isdigit(static_cast<unsigned char>(name[1]))) {
    const int n = std::atoi(std::string(name.substr(1)).c_str());
    key = n >= 1 && n <= 24 ? utf8_of(char32_t(0xF704 + n - 1)) : "";
  } else {
    const std::vector<std::string> caps = shortcut->menu_keycaps();
    key = caps.empty() ? "" : lower_ascii(caps.back());
  }
  uint64_t mask = 0;
  if (shortcut->modifiers & element::Shortcut::kShift) mask |= ak::kModifierShift;
  if (shortcut->modifiers & element::Shortcut::kCtrl) mask |= ak::kModifierControl;
  if (shortcut->modifiers & element::Shortcut::kAlt) mask |= ak::kModifierOption;
  if (shortcut->modifiers & element::Shortcut::kSuper) mask |= ak::kModifierCommand;
  item.key_equivalent = std::move(key);
  item.modifier_mask = mask;
}

namespace default_macos {

std::shared_ptr<ak::NSMenu> empty_root() {
  auto main = std::make_shared<ak::NSMenu>();
  auto app_menu = std::make_shared<ak::NSMenu>();
  auto item = ak::NSMenuItem::make("", "", "");
  item->submenu = app_menu;
  main->add_item(item);
  ak::application_menus().main_menu = main;
  menu_thread().parked_app_menu = app_menu;
  return main;
}

std::shared_ptr<ak::NSMenu> main_menu() {
  if (auto main = ak::application_menus().main_menu) return main;
  auto main = empty_root();
  std::shared_ptr<ak::NSMenu> parked = std::exchange(menu_thread().parked_app_menu, nullptr);
  if (!parked) throw std::logic_error("empty_root leaves its app menu");
  fill_app_menu(*parked);
  return main;
}

void ensure_app_menu() {
  main_menu();
  if (std::shared_ptr<ak::NSMenu> parked = std::exchange(menu_thread().parked_app_menu, nullptr))
    fill_app_menu(*parked);
}

}  // namespace default_macos

namespace standard_macos {

void install(bool wanted) {
  if (!os::dispatch::is_main()) return;
  MenuThread& t = menu_thread();
  if (t.installed) return;
  const std::shared_ptr<ak::NSMenu> existing = ak::application_menus().main_menu;
  bool go = wanted;
  if (!t.first_call_done && existing && bare_default(*existing)) go = true;
  t.first_call_done = true;
  if (!go) return;
  t.installed = true;
  std::shared_ptr<ak::NSMenu> main = existing ? existing : default_macos::empty_root();
  for (const Row& r : kStandard) {
    std::shared_ptr<ak::NSMenu> menu = find_top_level(*main, r.menu);
    if (!menu) menu = add_top_level(*main, r.menu).menu;
    const bool present = std::any_of(menu->items().begin(), menu->items().end(),
                                     [&](const auto& i) { return i->action == r.selector; });
    if (present) continue;
    if (r.separator_before && !menu->items().empty())
      menu->add_item(ak::NSMenuItem::separator_item());
    auto item = ak::NSMenuItem::make(r.title, r.selector, std::string(1, r.key));
    item->modifier_mask = ak::kModifierCommand | (r.shift ? ak::kModifierShift : uint64_t(0));
    item->tag = kStandardTag;
    menu->add_item(item);
  }
  refresh_standard_equivalents();
  adopt();
}

void adopt() {
  MenuThread& t = menu_thread();
  if (!t.installed || t.adopted) return;
  t.adopted = true;
  const std::shared_ptr<ak::Class> cls = window_view_class();
  if (!cls) return;
  for (const Row& r : kStandard) {
    const std::string selector = r.selector;
    const bool added = ak::objc::class_add_method(
        *cls, selector, [selector](ak::Object& self, std::vector<std::any>) {
          guarded("standard menu action panicked", [&] { standard_action(self, selector); });
          return std::any{};
        });
    if (!added)
      base::log_line("quon: ", "standard menus: the window view already answers " + selector);
  }
}

}  // namespace standard_macos

namespace macos {

std::expected<Native, MenuError> Native::make() {
  if (!os::dispatch::is_main())
    return std::unexpected(error(MenuError::Kind::NativeFailure, "menus require the main thread"));
  MenuThread& t = menu_thread();
  if (t.native_exists) return std::unexpected(error(MenuError::Kind::Owned));
  t.native_exists = true;
  Native n;
  n.live_ = true;
  return n;
}

Native::Native(Native&& other) noexcept
    : placed_(std::move(other.placed_)),
      created_(std::move(other.created_)),
      targets_(std::move(other.targets_)),
      live_(std::exchange(other.live_, false)) {}

Native::~Native() {
  if (!live_) return;
  clear();
  menu_thread().native_exists = false;
}

void Native::clear() {
  for (const Placed& p : placed_) {
    p.item->target.reset();
    p.item->action.clear();
    p.menu->remove_item(p.item.get());
  }
  placed_.clear();
  const auto main = ak::application_menus().main_menu;
  for (const Placed& p : created_) {
    if (p.item->submenu && !p.item->submenu->items().empty()) continue;
    if (main) main->remove_item(p.item.get());
  }
  created_.clear();
  targets_.clear();
  menu_thread().dock_menu.reset();
  refresh_standard_equivalents();
}

std::expected<void, MenuError> Native::set(
    const std::vector<MenuItem>& items,
    std::shared_ptr<const std::function<void(std::string)>> activate) {
  MenuThread& t = menu_thread();
  if (std::any_of(items.begin(), items.end(),
                  [](const MenuItem& i) { return i.placement.kind == MenuPlacement::Kind::Dock; }))
    if (auto hooked = hook_dock(t); !hooked) return hooked;
  struct Entry {
    std::shared_ptr<ak::NSMenuItem> item;
    std::shared_ptr<ak::Object> target;
  };
  std::vector<Entry> entries;
  for (const MenuItem& i : items) {
    if (i.separator) {
      entries.push_back({ak::NSMenuItem::separator_item(), nullptr});
      continue;
    }
    auto target = std::make_shared<Target>(target_class(),
                                           TargetData{i.id, activate, i.enabled, i.defer_to_view});
    auto item = ak::NSMenuItem::make(i.title, "quonMenuAction:", "");
    item->target = target;
    item->enabled = i.enabled;
    item->state = i.checked ? 1 : 0;
    key_equivalent(*item, i.shortcut);
    entries.push_back({item, target});
  }
  clear();
  if (const auto& main = ak::application_menus().main_menu)
    each_standard(*main, [](ak::NSMenuItem& item, const Row&) { item.key_equivalent.clear(); });
  size_t k = 0;
  for (size_t n = 0; n < items.size(); ++n) {
    const MenuItem& i = items[n];
    Entry& e = entries[n];
    std::shared_ptr<ak::NSMenu> into;
    if (i.placement.kind == MenuPlacement::Kind::Dock) {
      if (!t.dock_menu) t.dock_menu = std::make_shared<ak::NSMenu>();
      into = t.dock_menu;
      into->add_item(e.item);
    } else {
      std::shared_ptr<ak::NSMenu> main = default_macos::main_menu();
      auto application = [&] {
        TopLevel top = add_top_level(*main, "Application");
        created_.push_back({main, top.item});
        return top.menu;
      };
      if (main->items().empty()) application();
      if (i.placement.kind == MenuPlacement::Kind::AppMenu) {
        into = main->items().front()->submenu;
        if (!into) into = application();
        into->insert_item(e.item, k++);
      } else {
        into = find_top_level(*main, i.placement.title);
        if (!into) {
          TopLevel top = add_top_level(*main, i.placement.title);
          created_.push_back({main, top.item});
          into = top.menu;
        }
        into->add_item(e.item);
      }
    }
    placed_.push_back({into, e.item});
    if (e.target) targets_.push_back(e.target);
  }
  refresh_standard_equivalents();
  return {};
}

}  // namespace macos

Guard Guard::attach(const std::shared_ptr<Model>& model, bool native_menus_off) {
  std::optional<MenuError> failed;
  {
    std::lock_guard lock(model->mutex);
    model->menus_running = true;
    model->native_menus_off = native_menus_off;
    if (auto ok = validate(model->menu_items); !ok) {
      model->menu_items.clear();
      model->menu_errors.push_back(ok.error());
    }
  }
  Guard g{std::weak_ptr<Model>(model)};
  g.drain();
  return g;
}

Guard::Guard(Guard&& other) noexcept
    : synced_(other.synced_),
      synced_generation_(other.synced_generation_),
      native_(std::move(other.native_)),
      shared_(std::exchange(other.shared_, {})) {
  other.native_.reset();
}

Guard::~Guard() {
  native_.reset();
  if (std::shared_ptr<Model> m = shared_.lock()) {
    std::lock_guard lock(m->mutex);
    m->menus_running = false;
    m->menu_items.clear();
  }
}

void Guard::report(const MenuError& e) {
  base::log_line("quon: ", e.message());
  if (std::shared_ptr<Model> m = shared_.lock()) {
    std::lock_guard lock(m->mutex);
    m->menu_errors.push_back(e);
  }
}

void Guard::drain() {
  std::shared_ptr<Model> m = shared_.lock();
  if (!m) return;
  std::vector<MenuItem> items;
  uint64_t generation = 0;
  bool off = false;
  {
    std::lock_guard lock(m->mutex);
    if (synced_ && synced_generation_ == m->menu_generation) return;
    items = m->menu_items;
    generation = m->menu_generation;
    off = m->native_menus_off;
  }
  synced_ = true;
  synced_generation_ = generation;
  if (auto ok = validate(items); !ok) return report(ok.error());
  if (off) return;
  if (items.empty()) {
    native_.reset();
    return;
  }
  if (!native_) {
    auto made = macos::Native::make();
    if (!made) return report(made.error());
    native_.emplace(std::move(*made));
  }
  std::weak_ptr<Model> weak = shared_;
  auto activate =
      std::make_shared<const std::function<void(std::string)>>([weak, generation](std::string id) {
        std::shared_ptr<Model> model = weak.lock();
        if (!model) return;
        if (auto r = activate_item(model, id, generation); !r)
          base::log_line("quon: ", r.error().message());
      });
  for (MenuItem& i : items)
    i.action = nullptr;
  if (auto set = native_->set(items, std::move(activate)); !set) report(set.error());
}

}  // namespace quon::platform::native_menu
