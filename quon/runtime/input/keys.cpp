// Key handler chains, the focused element's physical-key handler and vertical scroll targets.
#include "quon/runtime/input/keys.h"

#include "quon/element/focus.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/input/focus.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/paint.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/scroll_state.h"

namespace quon::runtime::input {
namespace {

// Keys reach the node: enabled, inside the modal scope and not leaving.
bool reachable(const Core& rt, uint32_t node) {
  return rt.nodes[node].disabled == 0 && paint::in_modal_scope(rt, node) &&
         !rt.in_exiting_subtree(node);
}

}  // namespace

std::vector<Rc<element::KeyHandler>> key_handler_chain(const Core& rt, uint32_t node) {
  std::vector<Rc<element::KeyHandler>> chain;
  for (std::optional<uint32_t> at = node; at; at = rt.nodes[*at].parent) {
    if (!reachable(rt, *at)) break;
    const Node& n = rt.nodes[*at];
    if (!n.focus_spec) continue;
    const Rc<element::KeyHandler>& h = n.focus_spec->keys[element::FocusSpec::kKeyDownSlot];
    if (h) chain.push_back(h);
  }
  return chain;
}

bool run_key_handlers(const std::vector<Rc<element::KeyHandler>>& chain, States states,
                      const element::KeyEvent& event, Tx& fx) {
  for (const Rc<element::KeyHandler>& h : chain) {
    if (h->call(states, event, fx)) return true;
    fx.mark = 0;
  }
  return false;
}

bool focused_key_handler(Core& rt, const element::PhysicalInput& input, Tx& fx, uint8_t& mark) {
  if (!rt.input_state.focus) return false;
  const std::optional<uint32_t> node = input::focus::node_by_key(rt, *rt.input_state.focus);
  if (!node) return false;
  const Rc<element::FocusSpec>& spec = rt.nodes[*node].focus_spec;
  if (!spec || !spec->physical_handler) return false;
  // The handler may replace the node table; it keeps its own reference.
  const Rc<element::PhysicalKeyHandler> handler = spec->physical_handler;
  Tx own = frame::new_tx(rt);
  own.repeat = input.repeat();
  const bool took = handler->call(rt.handler_states(), input, own);
  if (took) {
    if (mark != 0) mark = own.mark;
  } else {
    own.mark = 0;
  }
  fx.merge(std::move(own));
  return took;
}

bool can_scroll_y(const Core& rt, uint32_t node) {
  const Node& n = rt.nodes[node];
  if (!n.cold || n.cold->scroll_viewport == 2) return false;
  if (!reachable(rt, node)) return false;
  const auto& scrolls = rt.scroll_stage.scrolls;
  const auto it = scrolls.find(n.id);
  return it != scrolls.end() && it->second.max_y > 0.5;
}

}  // namespace quon::runtime::input
