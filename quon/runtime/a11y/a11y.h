// The runtime's accessibility stage as the window hosts call it: an assistive client connected
// to the window, the tree update to send after each drawn frame, and the actions it asks for.
// The record keeps what the platform adapter holds (the sent nodes with their content hashes),
// the digest of the last update and the scroll containers of the last walk, so that an
// unchanged frame sends nothing, a scroll alone resends only the scroll containers and any
// other change sends only the changed nodes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/ax/adapter.h"
#include "quon/element/a11y_spec.h"
#include "quon/runtime/a11y/walk.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::a11y {

// The root node's identifier in every tree a runtime sends.
inline constexpr uint64_t kRootNode = 1;

// A digest of everything that can change the tree.
struct A11ySignature {
  uint64_t commit_generation = 0;
  uint64_t scroll = 0;
  uint64_t focus = 0;
  uint64_t title = 0;
  uint64_t tooltip = 0;
  uint32_t viewport_width = 0, viewport_height = 0, pixel_scale = 0;
  bool animating = false;
  friend bool operator==(const A11ySignature&, const A11ySignature&) = default;
  // Equal but for the scroll digest.
  bool same_but_scroll(const A11ySignature& o) const;
};

struct A11yRecord {
  std::vector<ScrollContainer> scroll_containers;
  std::string label;
  std::optional<A11ySignature> signature;
  a11y_tree::SentMap sent;
  uint32_t generation = 0;
  bool full_tree_requested = false;

  // A client connected: the next update is a full tree.
  void activated(std::string_view window_label);
};

// Root id 1, toolkit "Quon" version "0.0.1".
os::ax::TreeInfo toolkit_info();

// The steps that bring a numeric range's value nearest to `wanted`, clamped between its bounds
// (in either order): rounded half away from zero and saturated; none without a positive step.
std::optional<int32_t> stepper_index(const element::A11yRange& range, double wanted);

void a11y_activated(Core& rt, std::string_view label);
// Forgets the record: nothing is sent until the next activation.
void a11y_forget(Core& rt);
std::optional<os::ax::TreeUpdate> a11y_update(Core& rt);
// Turns an assistive request into at most one queued runtime action: true when queued (it runs
// in the next turn), false when refused (the root, a disabled element, one outside the modal
// scope or leaving, or a request the element cannot honour).
bool apply_a11y_action(Core& rt, const os::ax::ActionRequest& request);

}  // namespace quon::runtime::a11y
