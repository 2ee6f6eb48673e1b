// The menu tree, the application's menus and the key-equivalent pass, with the simulated
// desktop's user acting on them.
#include "os/appkit/ns_menu.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <iterator>
#include <string_view>
#include <utility>

#include "os/appkit/menu_sim.h"

namespace os::appkit {
namespace {

struct MenuSystem {
  std::vector<NSEvent> made;
  uint64_t flags = 0;
  sim::MenuUser user;
  uint32_t tracked = 0;
  bool symbols = true;
};

// A few of the system's symbol names, enough for the menus the framework builds.
constexpr std::string_view kSymbolNames[] = {"checkmark",
                                             "doc.on.clipboard",
                                             "doc.on.doc",
                                             "folder",
                                             "gear",
                                             "link",
                                             "minus",
                                             "pencil",
                                             "plus",
                                             "scissors",
                                             "square.and.arrow.up",
                                             "star",
                                             "trash",
                                             "xmark"};

NSMenuItem* find_tag(const NSMenu& menu, int64_t tag) {
  for (const auto& item : menu.items()) {
    if (item->submenu) {
      if (NSMenuItem* found = find_tag(*item->submenu, tag)) return found;
      continue;
    }
    if (!item->separator && item->tag == tag) return item.get();
  }
  return nullptr;
}

MenuSystem& menu_system() {
  static MenuSystem s;
  return s;
}

std::string lowered(std::string s) {
  for (char& c : s)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

constexpr uint64_t kDeviceIndependent =
    kModifierShift | kModifierControl | kModifierOption | kModifierCommand;

bool matches(const NSMenuItem& item, const NSEvent& event) {
  if (item.key_equivalent.empty() || item.separator) return false;
  const std::string key = lowered(item.key_equivalent);
  uint64_t mask = item.modifier_mask & kDeviceIndependent;
  if (key != item.key_equivalent) mask |= kModifierShift;
  return key == lowered(event.characters_ignoring_modifiers) &&
         mask == (event.modifier_flags & kDeviceIndependent);
}

NSMenuItem* find_equivalent(const NSMenu& menu, const NSEvent& event, Object* responder) {
  for (const auto& item : menu.items()) {
    if (item->submenu) {
      if (NSMenuItem* found = find_equivalent(*item->submenu, event, responder)) return found;
      continue;
    }
    if (matches(*item, event) && item_enabled(*item, responder)) return item.get();
  }
  return nullptr;
}

}  // namespace

std::shared_ptr<NSMenuItem> NSMenuItem::make(std::string title, std::string action,
                                             std::string key_equivalent) {
  auto item = std::make_shared<NSMenuItem>();
  item->title = std::move(title);
  item->action = std::move(action);
  item->key_equivalent = std::move(key_equivalent);
  return item;
}

std::shared_ptr<NSMenuItem> NSMenuItem::separator_item() {
  auto item = std::make_shared<NSMenuItem>();
  item->separator = true;
  item->modifier_mask = 0;
  return item;
}

NSMenu::~NSMenu() {
  for (const auto& item : items_)
    if (item->menu_ == this) item->menu_ = nullptr;
}

void NSMenu::add_item(std::shared_ptr<NSMenuItem> item) {
  insert_item(std::move(item), items_.size());
}

void NSMenu::insert_item(std::shared_ptr<NSMenuItem> item, size_t index) {
  if (!item) return;
  if (item->menu_) item->menu_->remove_item(item.get());
  item->menu_ = this;
  items_.insert(items_.begin() + std::ptrdiff_t(std::min(index, items_.size())), std::move(item));
}

void NSMenu::remove_item(const NSMenuItem* item) {
  auto it =
      std::find_if(items_.begin(), items_.end(), [&](const auto& i) { return i.get() == item; });
  if (it == items_.end()) return;
  (*it)->menu_ = nullptr;
  items_.erase(it);
}

int64_t NSMenu::index_of(const NSMenuItem* item) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == item) return int64_t(i);
  return -1;
}

bool NSMenu::pop_up_positioning_item(const NSMenuItem* item, Point location, NSView* view) {
  const sim::MenuUser user = menu_system().user;  // a copy: the user may replace itself
  ++menu_system().tracked;
  tracking_ = true;
  cancelled_ = false;
  std::optional<int64_t> tag;
  if (user) tag = user(sim::TrackedMenu{*this, item, location, view});
  tracking_ = false;
  if (std::exchange(cancelled_, false) || !tag) return false;
  NSMenuItem* chosen = find_tag(*this, *tag);
  if (!chosen || !item_enabled(*chosen, nullptr)) return false;
  send_action(*chosen, nullptr);
  return true;
}

std::shared_ptr<MenuImage> image_with_system_symbol_name(const std::string& name) {
  if (std::find(std::begin(kSymbolNames), std::end(kSymbolNames), name) == std::end(kSymbolNames))
    return nullptr;
  auto image = std::make_shared<MenuImage>();
  image->symbol = name;
  image->width = image->height = 16;
  return image;
}

bool system_symbol_images_available() {
  return menu_system().symbols;
}

ApplicationMenus& application_menus() {
  static ApplicationMenus menus;
  return menus;
}

NSEvent key_event(EventType type, uint64_t flags, double timestamp, uint32_t window_number,
                  std::string characters, std::string characters_ignoring_modifiers, bool repeat,
                  uint16_t key_code) {
  NSEvent e;
  e.type = type;
  e.modifier_flags = flags;
  e.timestamp = timestamp;
  e.window_number = window_number;
  e.characters = std::move(characters);
  e.characters_ignoring_modifiers = std::move(characters_ignoring_modifiers);
  e.is_repeat = repeat;
  e.key_code = key_code;
  menu_system().made.push_back(e);
  return e;
}

std::string process_name() {
  return program_invocation_short_name;
}

uint64_t current_modifier_flags() {
  return menu_system().flags;
}

bool send_action(const NSMenuItem& item, Object* first_responder) {
  if (item.action.empty()) return false;
  std::shared_ptr<Object> target = item.target.lock();
  Object* to = target ? target.get() : first_responder;
  if (!to || !to->responds_to(item.action)) return false;
  to->send(item.action, {const_cast<NSMenuItem*>(&item)});
  return true;
}

bool item_enabled(const NSMenuItem& item, Object* first_responder) {
  if (item.separator) return false;
  const NSMenu* menu = item.menu();
  if (!menu || !menu->autoenables_items) return item.enabled;
  if (item.submenu) return true;
  std::shared_ptr<Object> target = item.target.lock();
  Object* to = target ? target.get() : first_responder;
  if (!to || item.action.empty() || !to->responds_to(item.action)) return false;
  if (to->responds_to("validateMenuItem:")) {
    std::any r = to->send("validateMenuItem:", {const_cast<NSMenuItem*>(&item)});
    const bool* ok = std::any_cast<bool>(&r);
    return ok && *ok;
  }
  return true;
}

bool perform_key_equivalent(const NSEvent& event, Object* first_responder) {
  const auto& main = application_menus().main_menu;
  if (event.type != EventType::KeyDown || !main) return false;
  NSMenuItem* item = find_equivalent(*main, event, first_responder);
  return item && send_action(*item, first_responder);
}

namespace sim {

void set_modifier_flags(uint64_t flags) {
  menu_system().flags = flags;
}

std::vector<NSEvent> made_key_events() {
  return menu_system().made;
}

std::shared_ptr<NSMenuItem> menu_bar_item(const std::vector<std::string>& path) {
  std::shared_ptr<NSMenu> menu = application_menus().main_menu;
  std::shared_ptr<NSMenuItem> found;
  for (const std::string& title : path) {
    if (!menu) return nullptr;
    found = nullptr;
    for (const auto& item : menu->items())
      if (!item->separator && item->title == title) {
        found = item;
        break;
      }
    if (!found) return nullptr;
    menu = found->submenu;
  }
  return found;
}

bool choose_menu_bar_item(const std::vector<std::string>& path, NSWindow* key_window) {
  std::shared_ptr<NSMenuItem> item = menu_bar_item(path);
  Object* responder = key_window ? key_window->content_view.get() : nullptr;
  if (!item || item->submenu || !item_enabled(*item, responder)) return false;
  NSApplication& app = NSApplication::shared();
  const std::optional<NSEvent> before = app.current_event();
  NSEvent click;
  click.type = EventType::LeftMouseDown;
  click.modifier_flags = menu_system().flags;
  app.set_current_event(click);
  send_action(*item, responder);
  app.set_current_event(before);
  return true;
}

void type_key(NSWindow& window, uint16_t key_code, std::string characters,
              std::string characters_ignoring_modifiers, uint64_t flags) {
  NSApplication& app = NSApplication::shared();
  const std::optional<NSEvent> before = app.current_event();
  const uint64_t held = menu_system().flags;
  NSEvent down;
  down.type = EventType::KeyDown;
  down.key_code = key_code;
  down.modifier_flags = flags;
  down.window_number = window.window_number;
  down.characters = std::move(characters);
  down.characters_ignoring_modifiers = std::move(characters_ignoring_modifiers);
  menu_system().flags = flags;
  app.set_current_event(down);
  Object* view = window.content_view.get();
  if (!perform_key_equivalent(down, view) && view) view->send("keyDown:", {down});
  NSEvent up = down;
  up.type = EventType::KeyUp;
  app.set_current_event(up);
  if (view) view->send("keyUp:", {up});
  menu_system().flags = held;
  if (view && held != flags) {
    NSEvent changed;
    changed.type = EventType::FlagsChanged;
    changed.modifier_flags = held;
    changed.window_number = window.window_number;
    view->send("flagsChanged:", {changed});
  }
  app.set_current_event(before);
}

std::shared_ptr<NSMenu> dock_menu() {
  std::shared_ptr<Object> delegate = NSApplication::shared().delegate();
  if (!delegate || !delegate->responds_to("applicationDockMenu:")) return nullptr;
  std::any r = delegate->send("applicationDockMenu:", {});
  const auto* menu = std::any_cast<std::shared_ptr<NSMenu>>(&r);
  return menu ? *menu : nullptr;
}

bool reopen(bool has_visible_windows) {
  std::shared_ptr<Object> delegate = NSApplication::shared().delegate();
  const std::string sel = "applicationShouldHandleReopen:hasVisibleWindows:";
  if (!delegate || !delegate->responds_to(sel)) return true;
  std::any r = delegate->send(sel, {std::any(), has_visible_windows});
  const bool* answer = std::any_cast<bool>(&r);
  return !answer || *answer;
}

void set_menu_user(MenuUser user) {
  menu_system().user = std::move(user);
}

uint32_t tracked_menus() {
  return menu_system().tracked;
}

void set_system_symbol_images(bool available) {
  menu_system().symbols = available;
}

void reset_menus() {
  application_menus() = ApplicationMenus{};
  menu_system() = MenuSystem{};
}

}  // namespace sim
}  // namespace os::appkit
