// Key-up routing: a release goes to the element that saw its press and to the focused element,
// each with its ancestors, unless it belongs to an input-method composition.
#include <algorithm>
#include <string>
#include <vector>

#include "quon/element/focus.h"
#include "quon/element/handlers.h"
#include "quon/runtime/core.h"
#include "quon/runtime/host/host_work.h"
#include "quon/runtime/input/hover.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/input/keys.h"
#include "quon/runtime/paint/paint.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/reuse.h"

namespace quon::runtime::input {

namespace {

// The first node with exactly the key path that is not leaving.
std::optional<uint32_t> target_of(const Core& rt, const std::optional<std::string>& key) {
  if (!key) return std::nullopt;
  for (uint32_t i = 0; i < rt.nodes.size(); ++i)
    if (rt.nodes[i].key_path == *key && !rt.in_exiting_subtree(i)) return i;
  return std::nullopt;
}

bool concealed(const Core& rt, std::optional<uint32_t> node) {
  return node && rt.nodes[*node].input && rt.nodes[*node].input->edit.secure;
}

const Rc<element::KeyHandler>* key_up_handler(const Node& n) {
  if (!n.focus_spec) return nullptr;
  const Rc<element::KeyHandler>& h = n.focus_spec->keys[element::FocusSpec::kKeyUpSlot];
  return h ? &h : nullptr;
}

bool reachable(const Core& rt, uint32_t node) {
  return rt.nodes[node].disabled == 0 && paint::in_modal_scope(rt, node);
}

// Whether the release is swallowed for the input method.
bool swallowed(Core& rt) {
  KeyRelease& r = input::own(rt).key_release;
  if (wants_text_input(rt)) {
    if (r.swallow_count > 0) --r.swallow_count;
    return true;
  }
  if (r.swallow_count > 0) {
    if (--r.swallow_count == 0) r.swallow = false;
    return true;
  }
  if (r.swallow) {
    r.swallow = false;
    return true;
  }
  return false;
}

}  // namespace

void find_key_up_listeners(Core& rt, KeptNodes& kept) {
  // Runtimes that build every paint list look at every node, as a check.
  input::own(rt).key_up_listeners =
      !paint::kept_nodes(
           rt, kept, [](const Node& n) { return key_up_handler(n) != nullptr; },
           rt.paint_state.always_build)
           .empty();
}

bool route_key_up(Core& rt, const element::KeyEvent& event, Tx& fx) {
  InputState& in = input::own(rt);
  in.keys.text_by_ime = false;
  if (swallowed(rt)) return false;
  fx.focus_key = focus_path(rt);
  KeyRelease& r = in.key_release;
  const std::optional<uint32_t> press = target_of(rt, r.press_key);
  const std::optional<uint32_t> focused = target_of(rt, in.focus);
  const bool hide = concealed(rt, press) || concealed(rt, focused);
  if (r.pending_presses <= 1) r.press_key.reset();
  if (r.pending_presses > 0) --r.pending_presses;

  std::vector<uint32_t> candidates;
  auto walk = [&](std::optional<uint32_t> from) {
    for (std::optional<uint32_t> at = from; at; at = rt.nodes[*at].parent) {
      if (!reachable(rt, *at)) break;
      if (std::find(candidates.begin(), candidates.end(), *at) == candidates.end())
        candidates.push_back(*at);
    }
  };
  walk(press);
  walk(focused);

  const std::optional<uint32_t> modal = rt.paint_state.modal_node;
  const bool fallback =
      candidates.empty() || (modal && focused == modal && (!press || press == modal));
  if (fallback) {
    for (uint32_t i = uint32_t(rt.nodes.size()); i-- > 0;) {
      if (!key_up_handler(rt.nodes[i]) || !reachable(rt, i)) continue;
      if (std::find(candidates.begin(), candidates.end(), i) == candidates.end())
        candidates.push_back(i);
    }
  } else if (press && focused && press != focused) {
    // Nodes leading only to the press target first, then the focus target's chain inside out.
    auto rank = [&](uint32_t n) -> uint32_t {
      uint32_t d = 1;
      for (std::optional<uint32_t> at = focused; at; at = rt.nodes[*at].parent, ++d)
        if (*at == n) return d;
      return 0;
    };
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](uint32_t a, uint32_t b) { return rank(a) < rank(b); });
  }

  for (const uint32_t n : candidates) {
    const Rc<element::KeyHandler>* h = key_up_handler(rt.nodes[n]);
    if (!h) continue;
    // The handler may replace the node table; it keeps its own reference.
    const Rc<element::KeyHandler> handler = *h;
    if (handler->call(rt.handler_states(), event, fx)) {
      host::log_interaction(
          rt, hide ? std::string("key-up [redacted]") : "key-up " + element::debug_text(event.key));
      return true;
    }
    fx.mark = 0;
  }
  return false;
}

}  // namespace quon::runtime::input
