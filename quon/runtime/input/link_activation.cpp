// Link activation: a click, the keyboard or a secondary press on a link of a text element ends
// in its element's link handler with the link's target.
#include <string>

#include "quon/element/text_spec.h"
#include "quon/runtime/core.h"
#include "quon/runtime/host/host_work.h"
#include "quon/runtime/input/dispatch.h"
#include "quon/runtime/input/focus.h"

namespace quon::runtime::input {

namespace {

// The text part of the live node and the target of its link at the index, when it has one.
const text::Link* link_at(const Core& rt, const std::string& key, uint64_t index,
                          Rc<TextSpec>& text) {
  const std::optional<uint32_t> n = input::focus::node_by_key(rt, key);
  if (!n || !rt.nodes[*n].text) return nullptr;
  text = rt.nodes[*n].text;
  if (index >= text->links.size() || text->links[index].target.empty()) return nullptr;
  return &text->links[index];
}

}  // namespace

bool activate_link(Core& rt, const std::string& key, uint64_t index, Tx& fx) {
  Rc<TextSpec> text;
  const text::Link* link = link_at(rt, key, index, text);
  if (!link || !text->on_link) return false;
  // The handler may replace the node table; the text part and the handler stay held here.
  const auto handler = text->on_link;
  const std::string target = link->target;
  host::log_interaction(rt, "link " + key + " " + target);
  handler(rt.handler_states(), target, fx);
  return true;
}

bool link_secondary_press(Core& rt, const std::string& key, uint64_t index, Tx& fx, float x,
                          float y) {
  Rc<TextSpec> text;
  const text::Link* link = link_at(rt, key, index, text);
  if (!link || !text->on_link_secondary) return false;
  const auto handler = text->on_link_secondary;
  const std::string target = link->target;
  host::log_interaction(rt, "link secondary " + key + " " + target);
  handler(rt.handler_states(), target, element::PointerPress{x, y}, fx);
  return true;
}

}  // namespace quon::runtime::input
