// The simulated desktop's side of AppKit: what the system holds (the screens, the menu bar with
// the main menu and the status items, the general pasteboard, the open file panel and pop-up
// menu, user defaults, the uptime, the default notification centre's observers), the user's
// actions on it, and failure injection. The calls that only the simulated system answers
// (panels, menus, screens, defaults and notifications) are defined with it in sim.cpp; the
// cursor last set is os/appkit/ns_cursor.h's.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/appkit/appearance.h"
#include "os/appkit/application.h"
#include "os/appkit/file_panel.h"
#include "os/appkit/ns_window.h"
#include "os/appkit/pasteboard.h"
#include "os/appkit/status_item.h"

namespace os::appkit::sim {

// Back to one 1440 × 900 screen at scale 2, nothing shown, empty pasteboard and defaults, no
// observers or event monitors, the pointer at the origin, no injected failures, and a fresh
// shared application.
void reset();

// Failure injection for file icons: iconForFile: gives nothing, bitmaps cannot be made.
void fail_icons(bool fail);
void fail_bitmaps(bool fail);
bool icons_fail();
bool bitmaps_fail();

// The screens, the primary first.
void set_screens(std::vector<NSScreen> screens);

// Whether the system has NSGlassEffectView (it does after a reset).
void set_glass_available(bool available);
// The next `count` effect views cannot be made.
void fail_next_effect_views(int count);

// NSProcessInfo's uptime as the system reports it; none: the real monotonic clock.
void set_system_uptime(std::optional<double> seconds);

// The pointer in AppKit's global coordinates (at the origin after a reset).
void set_mouse_location(Point p);

// The application takes an event from its queue: the local monitors whose mask holds its type
// see it in turn, each given what the one before passed on. Gives the event left to dispatch;
// none when a monitor dropped it.
std::optional<NSEvent> receive_event(const NSEvent& event);
// An event going to another application: the global monitors whose mask holds its type see it.
void send_global_event(const NSEvent& event);
// NSEvent's pressedMouseButtons from now on (none after a reset).
void set_pressed_mouse_buttons(uint64_t buttons);
size_t global_monitor_count();

// An animation group that ended: its duration and whether it had a completion handler.
struct AnimationGroup {
  double duration = 0;
  bool completion = false;
  friend bool operator==(const AnimationGroup&, const AnimationGroup&) = default;
};
// Whether NSAnimationContext exists (it does after a reset).
void set_animation_context_available(bool available);
// The groups that ended since the reset, oldest first.
std::vector<AnimationGroup> animation_groups();
// The animations end: the completion handlers of every ended group run, oldest first. Gives how
// many ran; until this is called none runs.
size_t finish_animations();
// How many local monitors are installed.
size_t local_monitor_count();
// The next `count` monitor installations give no monitor.
void fail_next_monitors(int count);

// A view's tooltip rectangle as the system would show it: the text is its owner's, none once
// the owner is gone (the view does not keep it).
struct ToolTip {
  ToolTipTag tag = 0;
  Rect rect;
  std::optional<std::string> text;
  friend bool operator==(const ToolTip&, const ToolTip&) = default;
};
// The view's tooltip rectangles in the order they were added.
std::vector<ToolTip> tool_tips(const NSView& view);
// How many times each tooltip call reached the view.
struct ToolTipCalls {
  uint64_t added = 0, removed = 0, removed_all = 0;
  friend bool operator==(const ToolTipCalls&, const ToolTipCalls&) = default;
};
ToolTipCalls tool_tip_calls(const NSView& view);

// The file panel on screen, if any.
std::optional<FilePanel> open_panel();
// The user's choice: runs the open panel's completion with the path, or none for a cancel;
// false when no panel is open.
bool complete_panel(std::optional<std::string> path);

// Delivers a get-URL Apple event with the URL to the installed handler, as the system does on
// the main thread; false without one.
bool send_url(const std::string& url);
// Makes the Apple Event Manager unavailable, so no URL handler can be installed.
void fail_url_handler(bool fail);

// The next `count` class creations, or method additions, fail.
void fail_next_class_creations(int count);
void fail_next_method_additions(int count);

// The general pasteboard: its content, its change count and failure injection for each
// operation of the pasteboard layer.
namespace pasteboard {

enum class Op {
  Open,
  ReadText,
  ReadImage,
  ReadItems,
  WriteText,
  WriteImage,
  WriteItems,
  Clear,
  SetString,
  SetData,
  WriteObjects
};

inline constexpr int kAlways = -1;

// The next `times` calls of the operation (every call with kAlways) fail with the reason.
void inject_failure(Op op, std::string reason, int times = kAlways);
void clear_failures();

// Another application (or the user) replaces the content; no failure injection applies.
void set_items(std::vector<appkit::pasteboard::Item> items);
void set_text(std::string text);

std::vector<appkit::pasteboard::Item> items();
int64_t change_count();

// For the pasteboard layer: consumes one injected failure of the operation, if any.
std::optional<std::string> take_failure(Op op);

}  // namespace pasteboard

// The menu bar's status items: those shown, their menus, clicks on menu items, and failure
// injection into menu, icon and status item calls.
namespace status_bar {

enum class Operation { AppendMenuItem, CreateIcon, CreateStatusItem, SetMenu };

// The next `times` calls of that operation fail with `message` (every one with times -1).
void inject_failure(Operation op, std::string message, int times = 1);

struct ShownItem {
  std::string id;
  std::string tooltip;
  uint32_t icon_width = 0;
  uint32_t icon_height = 0;
  bool icon_is_template = false;
  bool menu_on_left_click = false;
  std::vector<MenuNode> menu;
};

std::vector<ShownItem> items();

// Clicks the enabled menu item with that identifier in a shown status item's menu: the
// handler hears it through the main queue. False when no such item is shown.
bool click_menu_item(std::string_view menu_id);

// For the status item layer.
std::optional<Error> take_failure(Operation op);
uint64_t show(ShownItem item);
bool replace_menu(uint64_t handle, std::vector<MenuNode> menu);
void remove(uint64_t handle);
void set_handler(MenuEventHandler handler);

}  // namespace status_bar

// The appearances with the accent and focus-indicator colours each answers (nil where none;
// the light and dark ones start with the system blue, focus rings at half alpha), whether
// appearances respond to performAsCurrentDrawingAppearance:, the scroller style, Reduce
// Motion and full keyboard access. Reset with the rest.
namespace appearance {
void set_colors(const std::string& appearance, std::optional<NSColor> accent,
                std::optional<NSColor> focus);
// appearanceNamed: gives nil for it.
void remove(const std::string& appearance);
void set_performs(bool performs);
void set_scroller_style(int64_t style);
void set_reduce_motion(bool on);
void set_full_keyboard_access(bool on);
// How many system colours were read, for tests of caches.
uint64_t color_reads();
// What the window delegate class's own observer method received, in order.
std::vector<ObservedChange> observed();
// For the appkit layer.
void reset();
void add_window(NSWindow* window);
void remove_window(NSWindow* window);
}  // namespace appearance

// The window made after `after` others gets this window number (0: the window server gave
// it none).
void force_next_window_number(uint32_t number, uint32_t after = 0);

// For the appkit layer.
uint32_t next_window_number();
std::optional<double> system_uptime();
// Each consumes one injected failure, if any.
bool take_class_creation_failure();
bool take_method_addition_failure();

}  // namespace os::appkit::sim
