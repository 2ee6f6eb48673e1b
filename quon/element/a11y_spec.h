// The accessibility part of an element: the states and names an assistive technology reads
// beyond the label and tooltip (heading level, expanded and toggled states, live regions,
// secrecy, hiding) and the rarer extras (set position, value, numeric range, shortcut, active
// descendant, invalid, read-only, sort).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace quon::element {

enum class A11yToggled : uint8_t { False, True, Mixed };
enum class A11yLive : uint8_t { Off, Polite, Assertive };
enum class A11ySort : uint8_t { None, Ascending, Descending };

struct A11yRange {
  double value = 0, min = 0, max = 0;
  std::optional<double> step;
  friend bool operator==(const A11yRange&, const A11yRange&) = default;
};

struct A11yExtra {
  std::optional<std::pair<uint32_t, uint32_t>> position;  // (position from 1, set size)
  std::optional<std::string> description, value, shortcut, active_descendant;
  std::optional<A11yRange> range;
  bool invalid = false;
  bool read_only = false;
  A11ySort sort = A11ySort::None;
  friend bool operator==(const A11yExtra&, const A11yExtra&) = default;
};

struct A11ySpec {
  std::optional<uint32_t> level;  // from 1
  std::optional<bool> expanded;
  std::optional<A11yToggled> toggled;
  std::optional<A11yLive> live;
  bool hidden = false;  // the element and its subtree are not exposed
  bool secret = false;  // its text is never exposed
  std::optional<A11yExtra> extra;
  friend bool operator==(const A11ySpec&, const A11ySpec&) = default;
};

}  // namespace quon::element
