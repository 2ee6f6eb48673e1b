// One element of a window as tools see it: where it is and where it is going, what it shows,
// how it is drawn and whether it moves. The runtime's element walk fills one per retained node
// (and one per painted link and highlight); the frame trace, the element tree and the motion
// checker read them. A concealed element's record carries no text, label or selection: secrets
// never reach a trace or a tree.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "quon/element/color.h"
#include "quon/motion/value.h"

namespace quon::element {

struct ElementInfo {
  std::string path;                // key path
  std::optional<uint32_t> node;    // index in the node table; none for records not of a node
  std::optional<uint32_t> parent;  // index of the parent's record in the same list
  std::optional<std::string> key, label, text, help, selected;
  std::optional<std::string> name;                            // the element's given name
  std::optional<std::pair<std::string, std::string>> labels;  // class and host
  std::optional<uint32_t> level;
  std::string role;
  std::string kind;  // "text" for text elements, "link", "mark", else empty
  // Painted (animated values included), laid out (the motion target), and painted inside the
  // clip of its ancestors (size clamped at 0).
  motion::Rect rect, target, visible;
  Color fill;
  std::optional<Color> color;     // of its text or icon
  std::array<float, 2> scroll{};  // summed offsets of the scroll containers above it
  float opacity = 1, scale = 1, blur = 0;
  float v4 = 0;                // the element's corner radius; 4 for link and highlight records
  float hover = 0, press = 0;  // 0 … 1
  std::optional<double> loop_phase;
  uint32_t intent = 0;  // the element's and its ancestors' motion-intent bits
  bool focusable = false, focused = false, focus_visible = false, inert = false;
  bool exiting = false;           // it or an ancestor is leaving
  bool moving = false;            // its presented frame is not at rest
  bool in_flight = false;         // it takes part in a text flight
  bool ancestor_moving = false;   // an ancestor is moving
  bool ancestor_growing = false;  // an ancestor's growth track is short of its target
  bool scrolling = false;         // a scroll container above it is moving
  bool empty = false;             // zero size with nothing of its own to show
  bool drag_out = false, item_selected = false;
  bool secure = false;      // its text is concealed
  bool selectable = false;  // selectable text that shows
  bool settling = false;    // a flight lands on it or its loop runs
  // A virtual list's bare container: no text and no fill, border, hover fill or visual part.
  bool exempt = false;
  std::optional<bool> expanded;
  friend bool operator==(const ElementInfo&, const ElementInfo&) = default;
};

}  // namespace quon::element
