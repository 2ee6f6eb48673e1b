// A runtime record with a small node table built in a few lines, for the tests of the parts
// that work on the table.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/core.h"

namespace quon::runtime::testing {

// One text system for every record of a test binary: building one is the slow part.
inline std::unique_ptr<text::TextSystem> shared_text() {
  return std::make_unique<text::TextSystem>(std::span<const text::FontFile>{}, "Inter", "Inter",
                                            text::TextSystemOptions{.system_fallback = false});
}

class TableTest : public ::testing::Test {
 protected:
  TableTest() : rt(shared_text(), true, 800, 600, 2) {}

  // Appends a node with the given key under `parent`; its NodeId is its index + 1.
  uint32_t add(std::string key, std::optional<uint32_t> parent = std::nullopt) {
    Node n;
    n.key_path = std::move(key);
    n.parent = parent;
    n.id = rt.nodes.size() + 1;
    rt.nodes.push_back(std::move(n));
    return uint32_t(rt.nodes.size() - 1);
  }
  // Puts the node into the motion scene, present.
  void mount(uint32_t i) { rt.scene.insert_delayed(rt.nodes[i].id, {}, false, 0); }
  // Starts the node's exit: it stays in the scene, leaving.
  void leave(uint32_t i) { rt.scene.remove(rt.nodes[i].id); }
  commit::NodeCold& cold(uint32_t i) { return rt.nodes[i].cold.make_mut(); }

  // A node laid out at `r` (window points) with its fill, corner radius and opacity, present in
  // the scene, which places it relative to its parent.
  uint32_t placed(std::optional<uint32_t> parent, quon::motion::Rect r, Color fill = {0, 0, 0, 0},
                  float radius = 0, float opacity = 1) {
    const uint32_t i = add("n" + std::to_string(rt.nodes.size()), parent);
    Node& n = rt.nodes[i];
    n.rect = r;
    n.abs = {r.x, r.y, r.x + r.w, r.y + r.h};
    n.fill = fill;
    n.radii = {radius, radius, radius, radius};
    quon::motion::InsertSpec spec;
    spec.rect = r;
    if (parent) {
      spec.parent = rt.nodes[*parent].id;
      spec.rect.x -= rt.nodes[*parent].abs.x0;
      spec.rect.y -= rt.nodes[*parent].abs.y0;
    }
    spec.radii = n.radii;
    spec.opacity = opacity;
    rt.scene.insert_delayed(n.id, spec, false, 0);
    return i;
  }

  Core rt;
};

}  // namespace quon::runtime::testing
