// Pop-up menus as handlers ask for them: the menu (items with ids, titles, symbol images,
// shortcuts shown as key equivalents, enabled and checked states, separators and submenus),
// where it opens (an element's key or a window point), its validation and JSON form, the
// presentation built from a request and its anchor rectangle, and the one-shot callback that
// learns the pick.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quon/element/callable.h"
#include "quon/element/shortcut.h"
#include "quon/element/states.h"

namespace quon::element::el::tx {
struct Tx;
}  // namespace quon::element::el::tx

namespace quon::runtime::menus {

struct Item {
  std::string id;  // unique within the whole menu, submenus included; never empty
  std::string title;
  std::optional<std::string> symbol{};  // a system symbol's name for the item's image
  std::optional<element::Shortcut> shortcut{};
  bool enabled = true;
  bool checked = false;
};

struct Separator {};

struct PopupMenu;

struct Submenu {
  std::string title;
  std::shared_ptr<const PopupMenu> menu;
};

using Entry = std::variant<Item, Separator, Submenu>;

struct PopupMenu {
  std::vector<Entry> entries;
  // The top-level item laid over the anchor.
  std::optional<std::string> selected{};

  // Appends an entry (builder style).
  PopupMenu& item(Entry entry) & {
    entries.push_back(std::move(entry));
    return *this;
  }
  PopupMenu&& item(Entry entry) && { return std::move(item(std::move(entry))); }
  // The item with the id, depth first through the submenus; nullptr when none.
  const Item* find(std::string_view id) const;
  // {"items": [...], "selected": id}, keys sorted; see the source for the entries' forms.
  std::string to_json() const;
};

// Where the menu opens: an element's key, or a point in window points.
struct PopupAnchor {
  struct Point {
    float x = 0, y = 0;
  };
  std::variant<std::string, Point> at = Point{};
  static PopupAnchor from(std::string key) { return {std::move(key)}; }
  static PopupAnchor point(float x, float y) { return {Point{x, y}}; }
  const std::string* key() const { return std::get_if<std::string>(&at); }
};

struct Request {
  using Callback = Fn<void(States, std::optional<std::string>, el::tx::Tx&)>;
  PopupMenu menu;
  PopupAnchor anchor;
  std::optional<Callback> callback;  // taken when the request is answered

  // The first fault, depth first: "an item has an empty id", "duplicate item id \"x\"".
  std::optional<std::string> validate() const;
};

// What the native menu shows: the menu, its selected item when it exists at the top level, the
// location it opens at and its minimum width (points).
struct Show {
  PopupMenu menu;
  std::optional<std::string> selected_id;
  float x = 0, y = 0;
  float min_width = 0;

  // Over the selected item the menu opens at the anchor's origin, else below the anchor; a key
  // anchor gives the menu at least its element's width.
  static Show make(PopupMenu menu, float x, float y, float width, float height,
                   const PopupAnchor& anchor);
};

struct PopupMenuError {
  enum class Kind : uint8_t { NotOpen, NoSuchItem, Disabled };
  Kind kind = Kind::NotOpen;
  std::string id;
  std::string message() const;
};

// The native pop-up presenter of one window: whether it shows a menu, and the pick the platform
// left for the host to deliver (the inner none is a dismissal).
struct Presenter {
  bool showing = false;
  std::optional<std::optional<std::string>> pick;
  uint64_t stops = 0;

  // Closes the shown menu; a pick not yet delivered is dropped with it.
  void stop() {
    showing = false;
    pick.reset();
    ++stops;
  }
};

}  // namespace quon::runtime::menus
