// Where the links of a text element lie on screen.
#pragma once

#include <cstdint>
#include <vector>

#include "quon/runtime/types.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::links {

struct LinkBox {
  uint32_t link = 0;  // index in the element's text
  Box rect;           // points
};

// The boxes of the links of the node's text, in text order, for the node painted at `rect`
// (points); a link broken over lines gives one box per line.
std::vector<LinkBox> link_boxes(const Core& rt, uint32_t node, const Box& rect);

}  // namespace quon::runtime::links
