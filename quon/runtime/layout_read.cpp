// Noting layout reads and answering them from the snapshot, and delivering laid-out rectangles
// to the elements whose layout-read handlers asked for them.
#include "quon/runtime/layout_read.h"

#include <cmath>
#include <utility>

#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/reuse.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/tables.h"

namespace quon::runtime::layout_read {

void note_read_at(std::vector<ReadRecord>& reads, std::string_view key, LayoutRead read,
                  std::source_location location) {
  for (const ReadRecord& r : reads)
    if (r.key == key && r.read.same_form(read)) return;
  reads.push_back({std::move(read), std::string(key), location});
}

bool moved(const std::optional<ReadBox>& seen, const std::optional<ReadBox>& current) {
  if (seen.has_value() != current.has_value()) return true;
  if (!seen) return false;
  for (size_t i = 0; i < 4; ++i)
    if (std::fabs((*seen)[i] - (*current)[i]) > 0.5f) return true;
  return false;
}

std::optional<ReadBox> seen_rect(const SeenRects& seen, std::string_view key) {
  auto it = seen.find(std::string(key));
  if (it == seen.end()) return std::nullopt;
  return it->second;
}

}  // namespace quon::runtime::layout_read

namespace quon::runtime {

bool LayoutRead::same_form(const LayoutRead& o) const {
  if (form.index() != o.form.index()) return false;
  if (const auto* b = std::get_if<Boxed>(&form)) return b->type == std::get<Boxed>(o.form).type;
  if (const auto* r = std::get_if<std::shared_ptr<const Reader>>(&form))
    return *r == std::get<std::shared_ptr<const Reader>>(o.form);
  return true;
}

bool LayoutRead::moved(const std::optional<ReadBox>& seen,
                       const std::optional<ReadBox>& current) const {
  const SameBoxes* same = nullptr;
  if (const auto* b = std::get_if<Boxed>(&form)) same = &b->same;
  if (const auto* r = std::get_if<std::shared_ptr<const Reader>>(&form); r && *r)
    same = &(*r)->same;
  if (!same || !*same) return layout_read::moved(seen, current);
  if (seen && current) return !(*same)(*seen, *current);
  return seen.has_value() != current.has_value();
}

}  // namespace quon::runtime

namespace quon::runtime {

namespace {

bool reads_layout(const Node& n) {
  return n.handlers && (n.handlers->on_drawn_layout_tx || n.handlers->on_layout_tx);
}

}  // namespace

void collect_layout_reads(Core& rt, bool settled, uint8_t kind) {
  deliver_layout_reads(rt, settled, kind == 1);
}

bool deliver_layout_reads(Core& rt, bool quiet, bool drawn) {
  NodeMap<ReadBox>& kept = drawn ? settle::own(rt).drawn_reported : settle::own(rt).layout_reported;
  // Only commits bring handlers: a table known to hold none has nothing to deliver.
  const std::pair tables{rt.apply_state.commit_count, rt.generation};
  if (rt.settle_state.no_layout_handlers == tables) {
    kept.clear();
    return false;
  }
  bool handlers = false;
  const NodeMap<ReadBox> last = std::exchange(kept, {});
  NodeMap<ReadBox> fresh;
  fresh.reserve(last.size());
  const std::array<float, 2> offset =
      drawn ? rt.host_state.screen_origin : std::array<float, 2>{0, 0};
  // A drawn read is delivered by the Layout kind; dispatch hands it to on_drawn_layout_tx.
  const input::ActionKind tag = drawn ? input::ActionKind::Layout : input::ActionKind::LayoutTx;
  bool queued = false;
  // Runtimes that build every paint list look at every node, as a check.
  const std::vector<uint32_t>& listed = paint::kept_nodes(
      rt, settle::own(rt).layout_handlers, reads_layout, rt.paint_state.always_build);
  for (const uint32_t i : listed) {
    const Node& n = rt.nodes[i];
    handlers = true;
    if (!(drawn ? bool(n.handlers->on_drawn_layout_tx) : bool(n.handlers->on_layout_tx))) continue;
    if (rt.in_exiting_subtree(i)) continue;
    ReadBox rect = frame::read_layout_rect(rt, rt.nodes, i, true);
    rect[0] += offset[0];
    rect[1] += offset[1];
    if (quiet) {
      fresh[n.id] = rect;
      continue;
    }
    // Slow drift is measured against what the handler last received.
    const auto before = last.find(n.id);
    if (before != last.end() && !layout_read::moved(before->second, rect)) {
      fresh[n.id] = before->second;
      continue;
    }
    // At most one drawn report per element waits at a time.
    if (drawn) {
      input::own(rt).actions.keep([&](const input::Queued& q) {
        return !(q.kind() == tag && *input::key_of(q.action) == n.key_path);
      });
    }
    if (drawn)
      input::own(rt).actions.push(input::act::Layout{n.key_path, rect});
    else
      input::own(rt).actions.push(input::act::LayoutTx{n.key_path, rect});
    queued = true;
    fresh[n.id] = rect;
  }
  kept = std::move(fresh);
  if (!handlers) settle::own(rt).no_layout_handlers = tables;
  return queued;
}

}  // namespace quon::runtime
