// What tools address by key inside a window: the rectangles of a text's named highlights, the
// per-node visitor of keyed lookups that finds highlights a pattern names, the centre of the
// thing a key names for scripts, and the records of every element with one more per link and
// highlight.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quon/element/color.h"
#include "quon/element/element_info.h"
#include "quon/motion/value.h"
#include "quon/runtime/types.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::selection::keyed {

struct MarkBox {
  uint32_t mark = 0;  // index in the text's highlights
  Box rect;
};

// The line boxes of the node's highlights for the text placed at `rect` drawn at `scale`, in
// highlight order.
std::vector<MarkBox> mark_boxes(const Core& rt, std::span<const Node> table, uint32_t index,
                                const Box& rect, float scale);

// One keyed lookup of highlights: the first node holding a highlight the pattern names, and the
// union of those highlights' boxes in layout coordinates.
struct MarkLookup {
  std::span<const Node> table;
  std::optional<std::string_view> scope;
  std::string_view pattern;
  const Core* rt = nullptr;
  std::optional<uint32_t> first;
  std::optional<Box> rect;
};
void match_marks(MarkLookup& lookup, uint32_t node);

// The window point (points) a script aims at for the key: the centre of the element it names,
// else of the first box of a link whose target it is, else of a highlight it names.
std::optional<std::array<float, 2>> rect_of_key(const Core& rt, std::string_view key);

using element::ElementInfo;

// One record per node in node order: the element walk.
std::vector<ElementInfo> element_infos(const Core& rt);
// The element records, then one per painted link ("{}#link-{}") and per painted highlight
// ("{}#mark-{}") in node order; a concealed text's records carry none of its text.
std::vector<ElementInfo> keyed_rects(const Core& rt);

// One JSON object on one line, of the fields the selection tests compare.
std::string to_json(const ElementInfo& record);

}  // namespace quon::runtime::selection::keyed
