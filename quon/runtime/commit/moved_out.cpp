#include "quon/runtime/commit/moved_out.h"

#include <cstring>
#include <memory>
#include <type_traits>

#include "quon/runtime/commit/measurement.h"
#include "quon/runtime/commit/node_cold.h"

namespace quon::runtime::commit {

namespace {

// The fields a placeholder holds; refill_placeholder writes the same ones.
void fill_placeholder(Node& p, const Node& n) {
  p.parent = n.parent;
  p.id = n.id;
  p.rect = n.rect;
  p.abs = n.abs;
  p.placed = n.placed;
  p.content_inset = n.content_inset;
  p.placed_run = n.placed_run;
  p.spring = n.spring;
  p.layout_slot = n.layout_slot;
  p.no_motion = n.no_motion;
  p.disabled = n.disabled;
  p.scale_active = n.scale_active;
  p.group_rest_running = n.group_rest_running;
  p.moved_out = 1;
}

}  // namespace

Node placeholder(const Node& n) {
  Node p;
  fill_placeholder(p, n);
  return p;
}

void leave_placeholder(Node& place, const Node& moved) {
  // Rebuilt where it lies rather than assigned from a temporary: a record is large.
  std::destroy_at(&place);
  std::construct_at(&place);
  fill_placeholder(place, moved);
}

namespace {

// Writes only a value whose bytes differ: a placeholder refilled with what it holds already
// leaves its memory clean.
template <class T>
void set_bytes(T& to, const T& from) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (std::memcmp(&to, &from, sizeof(T)) != 0) to = from;
}

}  // namespace

void refill_placeholder(Node& p, const Node& n) {
  set_bytes(p.parent, n.parent);
  set_bytes(p.id, n.id);
  set_bytes(p.rect, n.rect);
  set_bytes(p.abs, n.abs);
  set_bytes(p.placed, n.placed);
  set_bytes(p.content_inset, n.content_inset);
  set_bytes(p.placed_run, n.placed_run);
  set_bytes(p.spring, n.spring);
  set_bytes(p.layout_slot, n.layout_slot);
  set_bytes(p.no_motion, n.no_motion);
  set_bytes(p.disabled, n.disabled);
  set_bytes(p.scale_active, n.scale_active);
  set_bytes(p.group_rest_running, n.group_rest_running);
}

void push_placeholder(std::vector<Node>& to, const Node& n) {
  fill_placeholder(to.emplace_back(), n);
}

void drop_run_layout(Node& n) {
  if (n.cold && n.cold->run_layout) NodeCold::unshare(n.cold).run_layout.reset();
}

void forget_old_layout(Node& n) {
  n.text_layout.reset();
  n.elided.reset();
  drop_run_layout(n);
  n.quiet_enter = 0;
}

CommitRecord record_of(Measurement& m, LayoutStore store, std::vector<Node> nodes,
                       std::vector<memo_reuse::ReusedSpan> reused) {
  CommitRecord record;
  record.layout = std::move(store);
  record.nodes = std::move(nodes);
  record.reads = std::move(m.reads);
  record.reused = std::move(reused);
  record.reported = m.reported;
  return record;
}

}  // namespace quon::runtime::commit
