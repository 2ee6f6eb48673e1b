// NSMenu and NSMenuItem as the menus of the framework build them: a tree of items with title,
// action, target, key equivalent and modifier mask, tag, enabled and check state, image and
// submenu; the application's main menu, Services menu and application icon; key events made
// by the application (keyEventWithType:...) and the system's key-equivalent pass over the main
// menu. Main thread only; the simulated desktop (os/appkit/sim.h) chooses items as a user would.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/appkit/application.h"
#include "os/appkit/ns_window.h"
#include "os/appkit/object_runtime.h"

namespace os::appkit {

// NSEventModifierFlags bits.
inline constexpr uint64_t kModifierShift = 1u << 17;
inline constexpr uint64_t kModifierControl = 1u << 18;
inline constexpr uint64_t kModifierOption = 1u << 19;
inline constexpr uint64_t kModifierCommand = 1u << 20;

class NSMenu;

// An image an item shows: a named system symbol, or one decoded from data.
struct MenuImage {
  std::string symbol;
  double width = 0, height = 0;
};

class NSMenuItem {
 public:
  // initWithTitle:action:keyEquivalent:; an empty action is none.
  static std::shared_ptr<NSMenuItem> make(std::string title, std::string action,
                                          std::string key_equivalent);
  // separatorItem.
  static std::shared_ptr<NSMenuItem> separator_item();

  std::string title;
  std::string action;  // the selector's name; empty: none
  // The target is not retained by AppKit; whoever sets it keeps it alive.
  std::weak_ptr<Object> target;
  std::string key_equivalent;
  uint64_t modifier_mask = kModifierCommand;
  int64_t tag = 0;
  bool enabled = true;
  int64_t state = 0;
  bool separator = false;
  std::shared_ptr<MenuImage> image;
  std::shared_ptr<NSMenu> submenu;

  // The menu holding the item; nullptr when none does.
  NSMenu* menu() const { return menu_; }

 private:
  friend class NSMenu;
  NSMenu* menu_ = nullptr;
};

class NSMenu {
 public:
  explicit NSMenu(std::string title = {}) : title(std::move(title)) {}
  ~NSMenu();
  NSMenu(const NSMenu&) = delete;
  NSMenu& operator=(const NSMenu&) = delete;

  std::string title;
  bool autoenables_items = true;
  double minimum_width = 0;

  const std::vector<std::shared_ptr<NSMenuItem>>& items() const { return items_; }
  // addItem:, insertItem:atIndex: (the index clamped to the end) and removeItem:. An item
  // belongs to one menu at a time.
  void add_item(std::shared_ptr<NSMenuItem> item);
  void insert_item(std::shared_ptr<NSMenuItem> item, size_t index);
  void remove_item(const NSMenuItem* item);
  // indexOfItem:; -1 when the menu does not hold it.
  int64_t index_of(const NSMenuItem* item) const;
  // cancelTrackingWithoutAnimation: a menu being tracked closes with nothing chosen.
  void cancel_tracking_without_animation() {
    ++cancels_;
    if (tracking_) cancelled_ = true;
  }
  uint32_t cancels() const { return cancels_; }

  // popUpMenuPositioningItem:atLocation:inView:: tracks the menu modally at the location (in
  // the view's coordinates, the positioning item over it) until the user chooses an item or
  // dismisses the menu; the chosen item's action is sent with the item as the sender. True
  // when an item was chosen. The simulated desktop's menu user decides inside the call.
  bool pop_up_positioning_item(const NSMenuItem* item, Point location, NSView* view);
  // Whether the menu is being tracked now.
  bool tracking() const { return tracking_; }

 private:
  std::vector<std::shared_ptr<NSMenuItem>> items_;
  uint32_t cancels_ = 0;
  bool tracking_ = false;
  bool cancelled_ = false;
};

// NSImage's imageWithSystemSymbolName:accessibilityDescription: class method: the named
// system symbol's image, nullptr for a name the system does not know.
std::shared_ptr<MenuImage> image_with_system_symbol_name(const std::string& name);
// Whether NSImage answers that class method (macOS 11 and later).
bool system_symbol_images_available();

// The application's menus: setMainMenu: / mainMenu, setServicesMenu:, the application icon
// (setApplicationIconImage:). Reset with the shared application.
struct ApplicationMenus {
  std::shared_ptr<NSMenu> main_menu;
  std::shared_ptr<NSMenu> services_menu;
  std::shared_ptr<MenuImage> icon;
};
ApplicationMenus& application_menus();

// The keyEventWithType:location:modifierFlags:timestamp:windowNumber:context:characters:
// charactersIgnoringModifiers:isARepeat:keyCode: class method; the system records each event
// made.
NSEvent key_event(EventType type, uint64_t flags, double timestamp, uint32_t window_number,
                  std::string characters, std::string characters_ignoring_modifiers, bool repeat,
                  uint16_t key_code);

// NSProcessInfo processName.
std::string process_name();

// NSEvent modifierFlags: the modifier keys held now.
uint64_t current_modifier_flags();

// The object an item's action goes to: its target, else the first responder given.
// Sends the action with the item as the sender (an NSMenuItem*); false when nothing answers.
bool send_action(const NSMenuItem& item, Object* first_responder);

// Whether an item can be chosen now: with the menu auto-enabling, the target's
// validateMenuItem: when it answers it (else whether the action reaches anyone); otherwise the
// item's own flag.
bool item_enabled(const NSMenuItem& item, Object* first_responder);

// performKeyEquivalent: of the main menu for a key-down: the first enabled item, depth first,
// whose key equivalent and modifier mask match the event's characters ignoring modifiers and
// its Shift, Control, Option and Command (an upper-case key equivalent stands for Shift) gets
// its action sent. True when an item took the event.
bool perform_key_equivalent(const NSEvent& event, Object* first_responder);

}  // namespace os::appkit
