// The per-frame tree update: nothing, a scroll-only update or a walk update, decided by the
// signature; the sent map kept in step with what the platform adapter holds.
#include "quon/runtime/a11y/a11y.h"

#include <algorithm>
#include <bit>

#include "quon/runtime/a11y/dump.h"
#include "quon/runtime/a11y/emit.h"
#include "quon/runtime/a11y/node.h"
#include "quon/runtime/a11y/tree_hash.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/input/hover.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/scroll_state.h"

namespace quon::runtime::a11y {

bool A11ySignature::same_but_scroll(const A11ySignature& o) const {
  A11ySignature a = *this;
  a.scroll = o.scroll;
  return a == o;
}

void A11yRecord::activated(std::string_view window_label) {
  full_tree_requested = true;
  signature.reset();
  label = std::string(window_label);
}

os::ax::TreeInfo toolkit_info() {
  return {kRootNode, "Quon", "0.0.1"};
}

namespace a11y_update_detail {

A11ySignature signature(const Core& rt) {
  A11ySignature s;
  s.commit_generation = rt.apply_state.commit_count;
  for (const auto& [id, state] : rt.scroll_stage.scrolls) {
    // A negative zero draws as zero: adding zero makes it one.
    const uint64_t x = std::bit_cast<uint32_t>(state.painted_x + 0.0f);
    const uint64_t y = std::bit_cast<uint32_t>(state.painted_y + 0.0f);
    s.scroll += (uint64_t(id) * 0x9E3779B97F4A7C15ULL) ^ (x << 32) ^ y;
  }
  if (const auto& focus = rt.input_state.focus) {
    s.focus = a11y_tree::hash_str(*focus);
    if (const auto link = rt.input_state.focused_link) s.focus ^= (uint64_t(*link) + 1) << 48;
  }
  if (const auto& title = rt.host_state.title.text) s.title = a11y_tree::hash_str(*title);
  if (const auto& tip = rt.paint_state.help.shown) {
    const uint64_t corner =
        uint64_t(std::bit_cast<uint32_t>(tip->x)) | uint64_t(std::bit_cast<uint32_t>(tip->y)) << 32;
    s.tooltip = (corner ^ std::rotl(a11y_tree::hash_str(tip->text), 5)) * 0x517CC1B727220A95ULL;
  }
  s.viewport_width = std::bit_cast<uint32_t>(rt.viewport[0]);
  s.viewport_height = std::bit_cast<uint32_t>(rt.viewport[1]);
  s.pixel_scale = std::bit_cast<uint32_t>(rt.scale);
  s.animating = input::motion_pending(rt);
  return s;
}

// The focus a scroll-only update reports: the focused element (or its focused link) when the
// client holds it, else the root.
uint64_t held_focus(const Core& rt, const A11yRecord& record) {
  const auto& path = rt.input_state.focus;
  if (!path) return kRootNode;
  for (const Node& n : rt.nodes) {
    if (n.key_path != *path) continue;
    uint64_t id = a11y_tree::node_id(n.id);
    const auto link = rt.input_state.focused_link;
    if (link && n.text && *link < n.text->links.size()) id = a11y_tree::link_id(n.id, *link);
    return record.sent.contains(id) ? id : kRootNode;
  }
  return kRootNode;
}

os::ax::TreeUpdate scroll_only(const Core& rt, A11yRecord& record, const A11ySignature& sig) {
  os::ax::TreeUpdate u;
  for (const ScrollContainer& c : record.scroll_containers) {
    if (c.node >= rt.nodes.size()) continue;
    const auto role = a11y_role(rt, c.node);
    if (!role) continue;
    os::ax::Node node = a11y_node(rt, c.node, *role, c.walk);
    const auto it = record.sent.find(a11y_tree::node_id(rt.nodes[c.node].id));
    if (it == record.sent.end()) continue;
    node.children = it->second.node.children;
    if (it->second.node.set_size) node.set_size = it->second.node.set_size;
    if (node != it->second.node) {
      u.nodes.emplace_back(it->first, node);
      it->second.node = std::move(node);
    }
    ++it->second.hash;
  }
  record.signature = sig;
  u.focus = held_focus(rt, record);
  return u;
}

os::ax::TreeUpdate walk_update(const Core& rt, A11yRecord& record, const A11ySignature& sig) {
  const WalkOutput walk = a11y_tree::walk_nodes(rt);
  const bool full = record.full_tree_requested;
  const std::vector<uint8_t> changed = node_changed_flags(walk.slots, record.sent, full);
  std::vector<Emitted> emitted = a11y_tree::text_runs(rt, walk, changed, record.label);
  record.signature = sig;
  record.full_tree_requested = false;
  const uint32_t g = ++record.generation;
  for (const a11y_tree::Slot& s : walk.slots)
    if (auto it = record.sent.find(s.id); it != record.sent.end()) it->second.generation = g;
  os::ax::TreeUpdate u;
  u.nodes.reserve(emitted.size());
  for (Emitted& e : emitted) {
    a11y_tree::Sent& entry = record.sent[e.id];
    entry.node = e.node;
    entry.hash = e.hash;
    entry.generation = g;
    u.nodes.emplace_back(e.id, std::move(e.node));
  }
  for (size_t s = 0; s < walk.slots.size(); ++s) {
    if (changed[s]) continue;
    const auto it = record.sent.find(walk.slots[s].id);
    if (it == record.sent.end()) continue;
    for (uint64_t child : it->second.node.children) {
      if ((child & 0xFFFF) == 0) continue;
      if (auto c = record.sent.find(child); c != record.sent.end()) c->second.generation = g;
    }
  }
  std::erase_if(record.sent, [&](const auto& entry) { return entry.second.generation != g; });
  record.scroll_containers = walk.scroll_containers;
  if (full) u.tree = toolkit_info();
  u.focus = walk.focus;
  return u;
}

}  // namespace a11y_update_detail

void a11y_activated(Core& rt, std::string_view label) {
  if (!rt.a11y) rt.a11y = std::make_shared<A11yRecord>();
  rt.a11y->activated(label);
}

void a11y_forget(Core& rt) {
  rt.a11y.reset();
}

std::optional<os::ax::TreeUpdate> a11y_update(Core& rt) {
  using namespace a11y_update_detail;
  if (!rt.a11y) return std::nullopt;
  // Between a commit and its layout the table cannot be read.
  if (rt.nodes.empty() || rt.apply_state.commit_count == 0) return std::nullopt;
  A11yRecord& record = *rt.a11y;
  const A11ySignature sig = signature(rt);
  if (!record.full_tree_requested && record.signature) {
    if (*record.signature == sig) return std::nullopt;
    if (rt.scroll_stage.sticky_headers.empty() && record.signature->same_but_scroll(sig))
      return scroll_only(rt, record, sig);
  }
  return walk_update(rt, record, sig);
}

os::ax::TreeUpdate full_update(const Core& rt, std::string_view label) {
  os::ax::TreeUpdate u;
  u.tree = toolkit_info();
  const WalkOutput walk = a11y_tree::walk_nodes(rt);
  const std::vector<uint8_t> changed(walk.slots.size(), 1);
  for (Emitted& e : a11y_tree::text_runs(rt, walk, changed, label))
    u.nodes.emplace_back(e.id, std::move(e.node));
  u.focus = walk.focus;
  return u;
}

}  // namespace quon::runtime::a11y
