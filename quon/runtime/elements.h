// Element queries: which element a handler's point lands on, answered from the last paint;
// and the read-only views of the retained tree used by the element walk and tooling.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "quon/element/rc.h"
#include "quon/runtime/element_parts.h"
#include "quon/runtime/types.h"

namespace quon::runtime {

struct Picked {
  std::string key;
  std::optional<std::string> flight;
  friend bool operator==(const Picked&, const Picked&) = default;
};

struct ElementQuery {
  using Answer = std::function<void(States, std::optional<Picked>, Effects&)>;
  // Taken out when answered, so a callback runs at most once.
  using AnswerCell = Rc<std::optional<Answer>>;

  std::optional<std::string> key;  // restricts the answer to this element's subtree
  AnswerCell answer;
  std::array<float, 2> point{};  // window points
  bool include_invisible = false;
};

namespace elements {

// The intent bits of the node's live bindings that animate without a transition: 1 from
// offset, scale and frame bindings, 2 from scale and frame, 4 from opacity.
uint32_t intent(const Node& node);

// Whether a node draws nothing of its own and has no handlers.
bool is_empty(const Node& node, bool has_children);

}  // namespace elements

}  // namespace quon::runtime
