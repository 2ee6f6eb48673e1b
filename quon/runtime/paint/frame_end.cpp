// The paint build's frame end: hover settled against the new hit list, focus by hover, help,
// and children that entered out of sight, once every node is painted.
#include <algorithm>
#include <string>
#include <vector>

#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/core.h"
#include "quon/runtime/input/dispatch.h"
#include "quon/runtime/input/hover.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/build.h"
#include "quon/runtime/paint/help.h"
#include "quon/runtime/paint/paint_state.h"

namespace quon::runtime::paint {

void PaintBuild::hover_at_frame_time() {
  // With the pointer outside the window the frame's decision is none and the held decision of
  // the last frame inside stays.
  if (!rt.input_state.pointer.inside) return;
  input::hover_at(rt);
}

bool PaintBuild::settle_hover() {
  if (!rt.input_state.pointer.inside) return false;
  // Before any decision the mode is 2.
  return input::settle_hover(
      rt, rt.input_state.pointer.hover_held ? uint32_t(*rt.input_state.pointer.hover_held) : 2);
}

void PaintBuild::help() {
  help::frame_end(rt);
}

void PaintBuild::unseen_presence() {
  const bool waiting =
      std::any_of(rt.paint_state.unseen_presence.begin(), rt.paint_state.unseen_presence.end(),
                  [](const auto& e) { return !e.second.empty(); });
  if (!waiting) return;
  const float s = rt.scale, w = rt.viewport[0], h = rt.viewport[1];
  std::vector<NodeId> unseen;
  std::string path;
  for (auto& [container, keys] : paint::own(rt).unseen_presence) {
    // Every key is consumed, whether or not its child is found.
    const std::vector<std::string> taken = std::move(keys);
    keys.clear();
    for (const std::string& key : taken) {
      path.assign(container).append("/").append(key);
      const auto id = rt.path_ids.path_ids.find(path);
      if (id == rt.path_ids.path_ids.end()) continue;
      // The commit's index, else the one a later compaction made.
      const auto in_table = [&](const NodeMap<uint32_t>& map) -> std::optional<uint32_t> {
        const auto at = map.find(id->second);
        if (at == map.end() || at->second >= rt.nodes.size()) return std::nullopt;
        if (rt.nodes[at->second].id != id->second) return std::nullopt;
        return at->second;
      };
      std::optional<uint32_t> found = in_table(rt.commit_state.id_index);
      if (!found) found = in_table(rt.paint_state.paint_index);
      if (!found || *found >= rt.paint_state.presented_rects.size()) continue;
      const uint32_t i = *found;
      const Box c = turn::screen_clip_of(i, rt.paint_state.placements, rt.paint_state.turns);
      const auto& [x, y, rw, rh] = rt.paint_state.presented_rects[i];
      const bool seen = std::min({x + rw, c.x1 / s, w}) > std::max({x, c.x0 / s, 0.0f}) &&
                        std::min({y + rh, c.y1 / s, h}) > std::max({y, c.y0 / s, 0.0f});
      if (!seen) unseen.push_back(id->second);
    }
  }
  // Out of sight, the entering transition would only run where nobody sees it.
  for (const NodeId id : unseen)
    rt.scene.enter_now(id);
}

}  // namespace quon::runtime::paint
