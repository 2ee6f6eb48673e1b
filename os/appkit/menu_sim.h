// The simulated desktop's side of the application's menus: the user choosing an item of the
// menu bar or typing a key at a window, the Dock asking for its menu and reopening the
// application, the modifier keys held, and the key events the application made.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/appkit/ns_menu.h"
#include "os/appkit/ns_window.h"

namespace os::appkit::sim {

// The modifier keys held now (NSEvent modifierFlags); none after a reset.
void set_modifier_flags(uint64_t flags);

// Every key event the application made with key_event, in order.
std::vector<NSEvent> made_key_events();

// The item reached by following titles from the main menu's top level.
std::shared_ptr<NSMenuItem> menu_bar_item(const std::vector<std::string>& path);

// The user clicks the item reached by `path` in the menu bar while `key_window` is the key
// window: the current event is that mouse click, and the action goes to the item's target or
// to the key window's content view. False when no such item exists or it is disabled.
bool choose_menu_bar_item(const std::vector<std::string>& path, NSWindow* key_window);

// The key-down and key-up of a key typed at a key window, as AppKit hands them on: the main
// menu's key equivalents first, then the content view's keyDown: (and keyUp:). Each event is
// the current event while it is handled. `flags` are the modifiers held through the press.
void type_key(NSWindow& window, uint16_t key_code, std::string characters,
              std::string characters_ignoring_modifiers, uint64_t flags);

// The Dock's menu for the application: what the delegate's applicationDockMenu: gives.
std::shared_ptr<NSMenu> dock_menu();

// The user clicks the Dock icon: the delegate's applicationShouldHandleReopen:
// hasVisibleWindows: answer, or true (AppKit's own reopening) when it does not answer it.
bool reopen(bool has_visible_windows);

// A pop-up menu as its user sees it while it tracks.
struct TrackedMenu {
  NSMenu& menu;
  const NSMenuItem* positioning = nullptr;
  Point location;
  NSView* view = nullptr;
};
// The user of pop-up menus: called inside each tracking call with the menu; answers the tag of
// the item to choose (depth first through the submenus) or none to dismiss the menu. A tag no
// enabled item carries chooses nothing. The user may cancel the tracking meanwhile. Without a
// user every menu is dismissed.
using MenuUser = std::function<std::optional<int64_t>(const TrackedMenu&)>;
void set_menu_user(MenuUser user);
// How many pop-up menus were tracked since the reset.
uint32_t tracked_menus();
// Makes NSImage answer, or not answer, the system-symbol class method.
void set_system_symbol_images(bool available);

// For the appkit layer.
void reset_menus();

}  // namespace os::appkit::sim
