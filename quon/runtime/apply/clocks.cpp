// Node clocks and loop tracks: nodes that run slower or faster than real time get their clock
// scale in the motion store, and every looping node keeps one loop track that is created,
// retimed, faded in or out and finally dropped once the scene lets its node go.
#include <algorithm>

#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/apply/pass.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/motion/loop_clock.h"
#include "quon/runtime/scroll/upkeep.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/settle/upkeep.h"

namespace quon::runtime::apply {

bool Pass::clocks_in_use() const {
  if (rt_.apply_state.time_scales_used) return true;
  bool own = false;
  each_counted(old_summary_.own_clocks_used, uint32_t(live_),
               [&](uint32_t i) { own = own || fresh_[i].time_scale != 1.0f; });
  return own;
}

// The commit's nodes as the loop clock's sync reads them, parents before children.
std::vector<motion::loop_clock::SyncElement> Pass::sync_elements(size_t count) const {
  std::vector<motion::loop_clock::SyncElement> out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i)
    out.push_back({fresh_[i].parent, fresh_[i].time_scale, fresh_[i].id});
  return out;
}

void Pass::node_clocks() {
  clocks_ = clocks_in_use();
  if (!clocks_) return;
  apply::own(rt_).time_scales.clear();
  std::vector<motion::loop_clock::ClockJump> jumps;
  motion::loop_clock::sync(rt_.scene, sync_elements(live_), apply::own(rt_).time_scales, false,
                           jumps);
  shift_clocks(jumps);
}

void Pass::shift_clocks(std::span<const motion::loop_clock::ClockJump> jumps) {
  if (jumps.empty()) return;
  settle::shift_loops(rt_, jumps);
  scroll::shift_reveals(rt_, jumps);
}

void Pass::leaving_clocks() {
  if (!clocks_) return;
  std::vector<float>& scales = apply::own(rt_).time_scales;
  // A leaving node runs on its new parent's clock; its own scale went with its element.
  std::vector<motion::loop_clock::ClockJump> jumps;
  motion::loop_clock::sync(rt_.scene, sync_elements(fresh_.size()), scales, true, jumps);
  shift_clocks(jumps);
  apply::own(rt_).time_scales_used =
      std::any_of(scales.begin(), scales.end(), [](float s) { return s != 1.0f; });
}

void Pass::loop_tracks() {
  settle::keep_loop_tracks(rt_, clocks_, tx_.reset_motion || rt_.host_state.reduced_motion);
}

}  // namespace quon::runtime::apply
