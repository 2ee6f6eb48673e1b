// The application's menus in the native menu bar. Three pieces: the standard application,
// Edit and Window menus installed once into the main menu, whose Edit and Window items act by
// handing the matching Command-key press to the focused window's view; the menu model the
// application keeps as data (items with placement, shortcut and action), mirrored into the
// main menu and the Dock menu by a host's Guard whenever its generation moves; and the
// activation of a chosen item, which queues its action on the application's call queue.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quon/element/shortcut.h"
#include "quon/element/states.h"
#include "quon/element/tx.h"

namespace os::appkit {
class NSApplication;
class NSMenu;
class NSMenuItem;
class Object;
}  // namespace os::appkit

namespace quon::platform::native_menu {

// What choosing an item does: runs on the application state with a fresh sink.
using Handler = std::function<bool(States, Tx&)>;

struct MenuPlacement {
  enum class Kind : uint8_t { AppMenu, Named, Dock };
  Kind kind = Kind::Named;
  std::string title;  // Named only
  static MenuPlacement app_menu() { return {Kind::AppMenu, {}}; }
  static MenuPlacement named(std::string title) { return {Kind::Named, std::move(title)}; }
  static MenuPlacement dock() { return {Kind::Dock, {}}; }
};

struct MenuItem {
  std::string id{};
  std::string title{};
  MenuPlacement placement{};
  std::optional<element::Shortcut> shortcut{};
  // A key-equivalent activation is first offered to the focused window's view.
  bool defer_to_view = false;
  bool enabled = true;
  bool checked = false;
  bool separator = false;
  Handler action{};
};

struct MenuError {
  enum class Kind : uint8_t {
    Unsupported,
    NotRunning,
    Owned,
    Invalid,
    UnknownItem,
    Ambiguous,
    Disabled,
    NativeFailure
  };
  Kind kind = Kind::Invalid;
  std::string text;
  std::string message() const;
  friend bool operator==(const MenuError&, const MenuError&) = default;
};

// The application's menu model under its own lock; no action runs and no AppKit call is made
// while it is held.
struct Model {
  mutable std::mutex mutex;
  std::vector<MenuItem> menu_items;
  std::vector<MenuError> menu_errors;
  uint64_t menu_generation = 0;
  bool menus_running = false;
  bool native_menus_off = false;
  // The application's call queue, which wakes its event loop; set by the application record.
  std::function<void(Handler)> queue;

  // Replaces the items and advances the generation, which the menu bar follows.
  void set_items(std::vector<MenuItem> items);
  // Takes the errors met so far.
  std::vector<MenuError> take_errors();
};

// The first failure of a list of items: an empty Named title, an empty id or title, a
// duplicate id.
std::expected<void, MenuError> validate(const std::vector<MenuItem>& items);

// Chooses the item whose id, else whose title, is `item`: its action is queued on the
// application's call queue and runs there when the model still holds it. With a generation
// that the model has left, nothing happens and the answer is success.
std::expected<void, MenuError> activate_item(const std::shared_ptr<Model>& model,
                                             std::string_view item,
                                             std::optional<uint64_t> generation = std::nullopt);

// What runs when a key press that came from a menu reaches no element.
struct KeyFallback {
  enum class Kind : uint8_t { Close, Minimize, Run };
  Kind kind = Kind::Close;
  std::shared_ptr<const std::function<void()>> run;  // Run only
};

// For each key press (none for a release): the pending fallback when the press is the key it
// waits for; the slot is emptied by every press.
std::optional<KeyFallback> take_unhandled(const std::optional<element::KeyEvent>& key);

// Sets an item's key equivalent and modifier mask from a shortcut ("" and 0 without one).
void key_equivalent(os::appkit::NSMenuItem& item, const std::optional<element::Shortcut>& shortcut);

namespace macos {

// The native side of a model: what it placed into the main menu and the Dock menu. At most one
// exists at a time; destroying it removes everything it placed.
class Native {
 public:
  static std::expected<Native, MenuError> make();
  Native(Native&& other) noexcept;
  Native& operator=(Native&&) = delete;
  ~Native();

  // Rebuilds everything from the items (their actions are not read); `activate` is called with
  // an item's id when it is chosen.
  std::expected<void, MenuError> set(
      const std::vector<MenuItem>& items,
      std::shared_ptr<const std::function<void(std::string)>> activate);

 private:
  Native() = default;
  void clear();
  struct Placed {
    std::shared_ptr<os::appkit::NSMenu> menu;
    std::shared_ptr<os::appkit::NSMenuItem> item;
  };
  std::vector<Placed> placed_;
  std::vector<Placed> created_;
  std::vector<std::shared_ptr<os::appkit::Object>> targets_;
  bool live_ = false;
};

}  // namespace macos

// A host's binding of the model to the menu bar. Destroying it detaches it: the model stops
// running and its items are emptied.
class Guard {
 public:
  // Attaches a host: with `native_menus_off` (headless runs) the model is kept without a bar.
  static Guard attach(const std::shared_ptr<Model>& model, bool native_menus_off);
  Guard(Guard&&) noexcept;
  Guard& operator=(Guard&&) = delete;
  ~Guard();

  // Brings the menu bar in step with the model; one lock and one compare when nothing moved.
  void drain();
  bool has_native() const { return native_.has_value(); }

 private:
  explicit Guard(std::weak_ptr<Model> model) : shared_(std::move(model)) {}
  void report(const MenuError& error);
  bool synced_ = false;
  uint64_t synced_generation_ = 0;
  std::optional<macos::Native> native_;
  std::weak_ptr<Model> shared_;
};

namespace standard_macos {
// Installs the standard menus once, on the main thread; see the first-call rule in the source.
void install(bool wanted);
// Makes the window layer's view answer the standard selectors; once, after install.
void adopt();
}  // namespace standard_macos

namespace default_macos {
// A main menu with one empty application menu, parked until it is filled.
std::shared_ptr<os::appkit::NSMenu> empty_root();
// The main menu, made with a filled application menu when there is none.
std::shared_ptr<os::appkit::NSMenu> main_menu();
// Makes sure a main menu exists and that its application menu is filled.
void ensure_app_menu();
}  // namespace default_macos

// Forgets the calling thread's menu state (flags, parked menu, Dock menu, pending fallback), as
// a new process starts: for tests that reset the simulated system between applications.
void forget_thread_state();

// The standard table's tag on every standard item: "QUON" as a big-endian number.
inline constexpr int64_t kStandardTag = 0x51554F4E;

}  // namespace quon::platform::native_menu
