// Help (tooltips): the help target under a point, the native help regions handed to the
// platform's tooltips, and the painted help bubble shown after the pointer rests.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quon/runtime/paint/hit_list.h"

namespace quon::runtime::paint {

struct ShownHelp {
  std::string text;
  float x = 0, y = 0;  // top-left, points
  std::array<float, 2> size{};
  friend bool operator==(const ShownHelp&, const ShownHelp&) = default;
};

struct HelpState {
  enum Target : uint8_t { kElement = 0, kLink = 1, kNone = 2 };
  std::optional<double> wake;  // the wake already scheduled for the current target
  Target target = kNone;
  uint64_t link = 0;
  std::string key;
  double since = 0;  // frame time the pointer came to rest on the target
  std::vector<HelpEntry> entries;
  std::vector<std::pair<Box, std::string>> regions;  // native mode
  std::optional<ShownHelp> shown;
  bool dismissed = false;  // input dismissed the current target's bubble
  bool native = false;
};

struct HelpTarget {
  uint32_t node = 0;
  bool is_link = false;
  uint64_t link = 0;
  friend bool operator==(const HelpTarget&, const HelpTarget&) = default;
};

namespace help {

// Whether walking up from start (itself included) reaches target.
bool is_ancestor_or_self(const Core& rt, uint32_t start, uint32_t target);

// The non-empty bands of r around cut (above, below, left, right), or r when they do not
// overlap; rectangles that only touch do not overlap.
std::vector<Box> subtract(const Box& r, const Box& cut);

// The help target at a point (points): the topmost help entry there, unless its element is
// gone, leaving, disabled or outside the modal scope, or something painted above it that is not
// the element itself or inside it takes the pointer there.
std::optional<HelpTarget> target_at(const Core& rt, float x, float y);

// The help text of an entry's element or link; none when it has none.
std::optional<std::string> text_of(const Core& rt, const HelpTarget& t);

// The bubble's top-left corner (points) for an anchor rectangle, a bubble size and a window
// size: below the anchor unless only above it fits, centred, at least 4 pt from every edge.
std::array<float, 2> place(const Box& anchor, float width, float height, float window_width,
                           float window_height);

// The frame end's help step: native regions in native mode, else the painted bubble.
void frame_end(Core& rt);

// Input hides the shown help, which stays dismissed until the help target changes.
void dismiss(Core& rt);

}  // namespace help

}  // namespace quon::runtime::paint
