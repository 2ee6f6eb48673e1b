// The accessibility node of one exposed retained node: its role, names, states, actions,
// bounds and scroll values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "os/ax/node.h"
#include "quon/runtime/a11y/roles.h"
#include "quon/runtime/a11y/walk.h"

namespace quon::runtime {
class Core;
struct Node;
}  // namespace quon::runtime

namespace quon::runtime::a11y {

inline constexpr size_t NAME_FROM_CONTENTS_CAP = 400;

// The node's role, or none when it is not exposed.
std::optional<Role> a11y_role(const Core& rt, uint32_t index);
RoleHints role_hints(const Core& rt, uint32_t index);
// The platform node of the node, without children.
os::ax::Node a11y_node(const Core& rt, uint32_t index, Role role, const a11y_tree::Walk& walk);
// The node named by the element's active-descendant key.
std::optional<uint32_t> a11y_active_descendant(const Core& rt, uint32_t index);
// Appends the text's words to a name of at most NAME_FROM_CONTENTS_CAP bytes.
void push_words(std::string& name, std::string_view text);

// Shared with the walk and the emission.
bool is_secret(const Node& n);
bool is_hidden(const Node& n);
// round-half-away-from-zero(v * 32) / 32.
double round32(double v);
// The drawn scroll offset of a scroll container in window points (scaled and transformed as the
// node is drawn); none when the node is not a scroll container.
std::optional<std::array<float, 2>> drawn_scroll(const Core& rt, uint32_t index);
// The tooltip is the description candidate (before the name test).
bool tooltip_candidate(const Core& rt, uint32_t index);

}  // namespace quon::runtime::a11y
