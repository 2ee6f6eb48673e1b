#include "quon/runtime/commit/moved_out.h"

#include "quon/runtime/commit/node_cold.h"

namespace quon::runtime::commit {

Node placeholder(const Node& n) {
  Node p;
  p.parent = n.parent;
  p.id = n.id;
  p.rect = n.rect;
  p.abs = n.abs;
  p.placed = n.placed;
  p.content_inset = n.content_inset;
  p.spring = n.spring;
  p.layout_slot = n.layout_slot;
  p.no_motion = n.no_motion;
  p.disabled = n.disabled;
  p.scale_active = n.scale_active;
  p.group_rest_running = n.group_rest_running;
  p.moved_out = 1;
  return p;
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

}  // namespace quon::runtime::commit
