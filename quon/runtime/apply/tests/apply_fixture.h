// The apply tests' fixture: small views committed into a runtime and driven frame by frame on
// the scene's clock.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quon/element/text_builders.h"
#include "quon/runtime/apply/apply.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/flatten.h"
#include "quon/runtime/commit/layout_pass.h"
#include "quon/runtime/core.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime::apply_testing {

using Tweak = std::function<void(std::vector<Node>&)>;

// A column of fixed boxes under a root; `gap_above` pushes every box down.
inline El boxes(const std::vector<std::string>& keys, float gap_above = 0) {
  El col = el::col().key("list").w(200);
  if (gap_above > 0) col = std::move(col).child(el::row().key("spacer").h(gap_above));
  for (const std::string& k : keys)
    col = std::move(col).child(el::row().key(k).size(100, 20));
  return el::col().key("root").size(400, 300).child(std::move(col));
}

// One commit into `rt`: flatten into its store, lay out, optionally adjust the new records the
// way element settings would, and apply.
inline void commit_into(Core& rt, El root, const Tweak& tweak, const Tx& tx,
                        std::vector<memo_reuse::ReusedSpan> reused = {}, bool reduced = false) {
  commit::CommitRecord record;
  record.reported.reduced_motion = reduced;
  record.reused = std::move(reused);
  commit::flatten::State state;
  const auto r =
      commit::flatten::flatten_tree(std::move(root), 2, rt.nodes, rt.path_ids,
                                    commit::own(rt).id_index, record.nodes, state, &rt.layout);
  commit::compute_layout(rt.layout, r.slot, 400, 300, record.nodes, record.nodes.size());
  if (tweak) tweak(record.nodes);
  record.layout = std::move(rt.layout);
  // Spans as memo reuse reports them; flatten itself left none.
  for (memo_reuse::ReusedSpan& s : record.reused)
    s.flags |= memo_reuse::ReusedSpan::kKeepIds;
  apply::run(rt, std::move(record), tx);
}

class ApplyTest : public ::testing::Test {
 protected:
  ApplyTest() : rt(testing::shared_text(), true, 400, 300, 2) {}

  void commit(El root, const Tweak& tweak = {}) {
    remember_ids();
    // Requests hold one frame; reduced motion is what the view reports each time.
    commit_into(rt, std::move(root), tweak, std::exchange(tx, {}), {}, reduced);
    remember_ids();
  }
  void remember_ids() const {
    for (const auto& [path, node] : rt.path_ids.path_ids)
      seen_[path] = node;
  }
  // Advances the scene's clock and presents a frame.
  void at(double t) {
    rt.scene.set_time(t);
    rt.scene.frame();
  }
  // The id a path had when last seen: a gone element's path is forgotten by the runtime.
  NodeId id(const std::string& path) const {
    if (const auto it = rt.path_ids.path_ids.find(path); it != rt.path_ids.path_ids.end())
      seen_[path] = it->second;
    return seen_.at(path);
  }
  quon::motion::Presented shown(const std::string& path) const {
    const auto p = rt.scene.presented(id(path));
    EXPECT_TRUE(p.has_value()) << path;
    return p.value_or(quon::motion::Presented{});
  }
  std::optional<quon::motion::Presence> phase(const std::string& path) const {
    const auto p = rt.scene.phase(id(path));
    if (!p) return std::nullopt;
    return p->first;
  }
  bool in_table(const std::string& path) const {
    for (const Node& n : rt.nodes) {
      if (n.id == id(path)) return true;
    }
    return false;
  }

  Core rt;
  Tx tx;
  bool reduced = false;
  mutable std::map<std::string, NodeId> seen_;
};

}  // namespace quon::runtime::apply_testing
