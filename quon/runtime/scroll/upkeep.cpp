// What the scroll stage keeps in step with each commit: viewports' states, growing stacks
// carried across the commit, the riding rows and the text reveals.
#include "quon/runtime/scroll/upkeep.h"

#include <algorithm>

#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime::scroll {

namespace {

// A viewport the commit resets: offsets, extents, motion and the tail alignment are cleared and
// the slack lands.
void reset(ScrollState& s, std::array<float, 2> window) {
  s.offset_y = s.max_y = 0;
  s.velocity_y = 0;
  s.glide_y.reset();
  s.target_y.reset();
  s.offset_x = s.max_x = s.target_x = 0;
  s.velocity_x = 0;
  s.glide_x.reset();
  s.tail_aligned = false;
  s.moving = false;
  s.slack = scroll_bottom::Slack::landed(window);
}

}  // namespace

void commit_viewport(Core& rt, NodeId id, const ViewportCommit& c) {
  auto [it, fresh] = scroll::own(rt).scrolls.try_emplace(id);
  ScrollState& s = it->second;
  s.reveal_margin = c.reveal_margin;
  if (fresh) {
    s.pinned = c.sticks;
    s.slack = scroll_bottom::Slack::landed(c.window);
  }
  if (c.concealed) {
    reset(s, c.window);
    s.pinned = false;
  }
  if (c.reset_motion && c.sticks) {
    s.pinned = true;
    s.velocity_y = 0;
  }
  if (c.jump || c.reset_motion || s.slack.window != c.window)
    s.slack = scroll_bottom::Slack::landed(c.window);
  if (c.sticks && c.pin_scroll && !c.jump) s.slack.unsettled = true;
}

void scroll_back(Core& rt, NodeId viewport, double amount) {
  ScrollState& state = scroll::own(rt).scrolls.at(viewport);
  state.offset_y = std::max(state.offset_y - amount, 0.0);
  if (state.target_y) state.target_y = std::max(*state.target_y - amount, 0.0);
}

void follow_anchor(Core& rt, NodeId viewport, double offset) {
  scroll::own(rt).scrolls.at(viewport).offset_y = offset;
}

std::optional<Stack> take_stack(Core& rt, NodeId stack) {
  NodeMap<Stack>& stacks = scroll::own(rt).stacks;
  const auto found = stacks.find(stack);
  if (found == stacks.end()) return std::nullopt;
  std::optional<Stack> taken(std::move(found->second));
  stacks.erase(found);
  return taken;
}

void put_stack(Core& rt, NodeId stack, Stack state) {
  scroll::own(rt).stacks.emplace(stack, std::move(state));
}

void drop_unused_stacks(Core& rt, std::vector<NodeId>& gone_rows) {
  const NodeMap<uint32_t>& index = rt.commit_state.id_index;
  std::erase_if(scroll::own(rt).stacks, [&](auto& e) {
    if (index.contains(e.first)) return false;
    const Stack& st = e.second;
    if (std::any_of(st.leaving.begin(), st.leaving.end(),
                    [&](const auto& d) { return index.contains(d.first); }))
      return false;
    for (const NodeId row : st.rows) {
      if (!index.contains(row)) gone_rows.push_back(row);
    }
    return true;
  });
}

void record_riding_rows(Core& rt) {
  ScrollStage& stage = scroll::own(rt);
  stage.riding.clear();
  const NodeMap<quon::motion::GrowTrack>& growth = rt.scroll_stage.growth;
  for (const auto& [row, path] : rt.apply_state.kept_paths) {
    const auto t = growth.find(row);
    if (t != growth.end() && t->second.follow_present) stage.riding[row] = path;
  }
}

RevealState& start_reveal(Core& rt, NodeId id, size_t revealed) {
  auto [entry, created] = scroll::own(rt).reveals.try_emplace(id);
  if (created) entry->second.revealed = revealed;
  return entry->second;
}

void shift_reveals(Core& rt, std::span<const motion::loop_clock::ClockJump> jumps) {
  NodeMap<RevealState>& reveals = scroll::own(rt).reveals;
  for (const motion::loop_clock::ClockJump& j : jumps) {
    if (const auto r = reveals.find(j.id); r != reveals.end()) {
      for (auto& word : r->second.words)
        word.second += j.by;
    }
  }
}

}  // namespace quon::runtime::scroll
