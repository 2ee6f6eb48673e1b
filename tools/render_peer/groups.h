// The peer's reading of a paint list's layer scopes: which scopes are drawn into a target of
// their own (an isolated group) and at which whole-pixel box, and the draws of every target in
// order, ready for one instanced draw each.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "quon/display/instance.h"

namespace render_peer {

// A run of consecutive records of one kind (and image page) drawn in one call; a composite is
// a run of one composite record, `page` naming the group whose target it samples.
struct Draw {
  int kind = 0;
  uint32_t first = 0, count = 0;
  int page = -1;  // the image page of an image run, the group of a composite, else -1
};

// A layer scope drawn into a cleared target of its own and composited where it opened.
struct Group {
  std::array<int32_t, 4> box{};  // x, y, width, height in window pixels
  bool additive = false;         // members add up instead of blending over
  std::vector<Draw> draws;
};

struct Plan {
  // Every group comes before the group (or the window) that composites it.
  std::vector<Group> groups;
  std::vector<Draw> window;
  // One composite record per group, in the order of `groups`; a composite Draw's `first`
  // counts from the end of the paint list, where these records follow it.
  std::vector<quon::display::Instance> composites;
};

// The plan of `records` in a window of width x height pixels. A scope whose composite changes
// nothing (opacity 1, unclipped, blending over into a target that blends over) is drawn in
// place; a scope of opacity 0 or with an empty box draws nothing; effect slots cover no pixels.
// Fails on unbalanced scopes and on blurred or turned ones, which have no port.
std::expected<Plan, std::string> plan(std::span<const quon::display::Instance> records,
                                      uint32_t width, uint32_t height);

}  // namespace render_peer
