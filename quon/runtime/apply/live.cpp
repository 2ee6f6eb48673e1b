// Live bindings across a commit: a binding that stays keeps what its old node showed, a
// property whose binding went returns to rest, and the runtime keeps exactly one subscription
// per source that a node in the scene uses.
#include <algorithm>
#include <unordered_set>

#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/apply/pass.h"
#include "quon/runtime/commit/commit_state.h"

namespace quon::runtime::apply {

namespace {

using commit::LiveBinding;

bool has_kind(const std::vector<LiveBinding>& bindings, uint8_t kind) {
  return std::any_of(bindings.begin(), bindings.end(),
                     [kind](const LiveBinding& b) { return b.kind == kind; });
}

}  // namespace

void Pass::carry_bindings() {
  // No retained record has a binding.
  if (rt_.commit_state.id_index.empty() || skips(old_summary_.bindings_used)) return;
  quon::motion::Scene& scene = rt_.scene;
  const auto carry = [&](const Node& o) {
    if (!o.cold || o.cold->bindings.empty() || o.moved_out != 0) return;
    const auto at = rt_.commit_state.id_index.find(o.id);
    if (at == rt_.commit_state.id_index.end() || at->second >= live_) return;
    Node& n = fresh_[at->second];
    const std::vector<LiveBinding>& was = o.cold->bindings;
    bool keep_fill = false;
    if (n.cold) {
      for (const LiveBinding& b : n.cold->bindings) {
        const bool paired = std::any_of(was.begin(), was.end(), [&](const LiveBinding& a) {
          return a.kind == b.kind && a.bound.source && a.bound.source == b.bound.source;
        });
        // The colour on screen is the one the live value gave, not the one the view wrote.
        if (paired && b.kind == LiveBinding::kFill) keep_fill = true;
      }
    }
    if (keep_fill) n.fill = o.fill;
    const std::vector<LiveBinding> none;
    const std::vector<LiveBinding>& now = n.cold ? n.cold->bindings : none;
    for (const LiveBinding& a : was) {
      if (has_kind(now, a.kind)) continue;
      switch (a.kind) {
        case LiveBinding::kOffset:
          scene.set_prop(o.id, quon::motion::prop::OFFSET, 0, quon::motion::Pair{0, 0});
          break;
        case LiveBinding::kScale:
          scene.set_prop(o.id, quon::motion::prop::SCALE, 1, 1.0f);
          break;
        case LiveBinding::kTrim:
          drop_track(o.id, quon::motion::prop::TRIM);
          break;
        default:
          break;  // set from the node's own values by the property and layout steps
      }
    }
  };
  // Every retained record with a binding is noted, unless there were too many to note.
  if (moved_valid_ && !old_summary_.many_noted) {
    for (const uint32_t i : old_summary_.noted)
      if (i < rt_.nodes.size()) carry(rt_.nodes[i]);
    return;
  }
  for (const Node& o : rt_.nodes)
    carry(o);
}

void sync_live(Core& rt, const Summary* summary) {
  std::vector<std::shared_ptr<live::Subscription>> in_use;
  std::unordered_set<const live::Subscription*> seen;
  bool in_scene = false;
  // The source hands back this window's subscription, set in use, and makes one only when it
  // has none; sources carry no distinct ids, so the record itself is what is matched.
  auto use = [&](const std::shared_ptr<live::Source>& source) {
    if (!source || !rt.wake) return;
    std::shared_ptr<live::Subscription> sub = source->subscribe(rt.wake);
    if (seen.insert(sub.get()).second) in_use.push_back(std::move(sub));
  };
  const auto visit = [&](const Node& n) {
    const bool bound = n.cold && !n.cold->bindings.empty();
    const bool live_text = n.text && n.text->live;
    // A pixel source wakes the window when its image changes; paint reads it as it is.
    const bool pixels = n.visual && n.visual->pixels && n.visual->pixels->source;
    if ((!bound && !live_text && !pixels) || !rt.scene.contains(n.id)) return;
    if (pixels) use(n.visual->pixels->source);
    if (!bound && !live_text) return;
    if (bound) {
      for (const commit::LiveBinding& b : n.cold->bindings)
        use(b.bound.source);
    }
    if (live_text) use(n.text->live->stamp_source);
    in_scene = true;
  };
  if (summary && !summary->many_noted) {
    // Every record that uses a source is noted.
    for (size_t k = 0; summary->sources_used && k < summary->noted.size(); ++k)
      if (summary->noted[k] < rt.nodes.size()) visit(rt.nodes[summary->noted[k]]);
  } else {
    for (size_t i = 0; i < rt.nodes.size(); ++i) {
      if (i + 4 < rt.nodes.size()) prefetch_text(rt.nodes[i + 4]);  // a few records ahead
      visit(rt.nodes[i]);
    }
  }
  // Only what no node uses any more goes quiet: a subscription still in use is never inactive
  // on the way, so a change published during the commit still wakes the window.
  for (const auto& s : rt.subscriptions)
    if (!seen.contains(s.get())) s->active.store(false, std::memory_order_release);
  rt.subscriptions = std::move(in_use);
  apply::own(rt).live_in_scene = in_scene;
}

}  // namespace quon::runtime::apply
