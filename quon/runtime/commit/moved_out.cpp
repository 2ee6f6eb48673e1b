#include "quon/runtime/commit/moved_out.h"

#include <memory>

#include "quon/runtime/commit/measurement.h"
#include "quon/runtime/commit/node_cold.h"

namespace quon::runtime::commit {

namespace {

// The fields a placeholder holds; refill_placeholder writes the same ones.
void fill_placeholder(Node& p, const Node& n) {
  p.parent = n.parent;
  p.id = n.id;
  p.layout_slot = n.layout_slot;
  p.placed_run = n.placed_run;
  p.no_motion = n.no_motion;
  p.disabled = n.disabled;
  p.scale_active = n.scale_active;
  p.group_rest_running = n.group_rest_running;
  p.spring = n.spring;
  p.rect = n.rect;
  p.abs = n.abs;
  p.placed = n.placed;
  p.content_inset = n.content_inset;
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
