// Node emission: the platform nodes of the changed slots with their text runs, text selection,
// links and children, and the window root with the shown tooltip.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "os/ax/node.h"
#include "quon/runtime/a11y/text_lines.h"
#include "quon/runtime/a11y/walk.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::a11y {

inline constexpr size_t kMaxAccessibleText = 65536;

struct Emitted {
  uint64_t id = 0;
  os::ax::Node node;
  uint64_t hash = 0;
};

namespace a11y_tree {

std::vector<Emitted> text_runs(const Core& rt, const WalkOutput& walk,
                               const std::vector<uint8_t>& changed, std::string_view label);

}  // namespace a11y_tree

// The node's accessible lines; none without a laid-out text or for an over-long text.
std::optional<std::vector<a11y_text::Line>> a11y_text_lines(const Core& rt, uint32_t index);

}  // namespace quon::runtime::a11y
