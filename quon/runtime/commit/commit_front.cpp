// The full path of a commit's front half: view build, key repair, the measure pass, flatten
// and layout, repeated from scratch while virtual rows fail to cover their viewports.
#include <algorithm>
#include <limits>
#include <source_location>
#include <utility>

#include "quon/element/color.h"
#include "quon/element/memo.h"
#include "quon/instrument/budget.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/commit/commit.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/compute.h"
#include "quon/runtime/commit/flatten.h"
#include "quon/runtime/commit/key_diagnostics.h"
#include "quon/runtime/commit/layout_pass.h"
#include "quon/runtime/commit/measurement.h"
#include "quon/runtime/commit/memo_reuse.h"
#include "quon/runtime/commit/text_layout.h"
#include "quon/runtime/core.h"
#include "quon/runtime/cx.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/scroll/scroll_state.h"

namespace quon::runtime::commit {

namespace {

using layout::engine::Dimension;

// After pass 8 every row of every list is mounted, which always covers the viewports.
constexpr uint32_t kLastWindowedPass = 8;

}  // namespace

Measurement measurement(Core& rt) {
  commit::Measurement m;
  m.nodes = rt.nodes;
  m.paths = &rt.path_ids;
  m.ids = &rt.commit_state.id_index;
  m.scrolls = &rt.scroll_stage.scrolls;
  m.core = &rt;
  m.virtuals = &commit::own(rt).virtual_lists;
  m.state = rt.commit_state.row_states;
  m.viewport = rt.viewport;
  m.content_height = rt.commit_state.content_height;
  m.scale = rt.scale;
  m.generation = rt.apply_state.commit_count;
  m.rows_settled = std::exchange(commit::own(rt).rows_settled, false);
  m.key_warnings = &commit::own(rt).key_warnings;
  m.reported = {rt.commit_state.reported.value, rt.host_state.reduced_motion, false};
  return m;
}

CommitRecord front(Core& rt, Measurement m, const Tx& tx, uint32_t passes_done,
                   const ViewFn& view) {
  const bool reset_motion = tx.reset_motion;
  // Every caller but the driver's plain path has the index as it is.
  commit::own(rt).index_in_place = {};
  size_t in_place = m.ids_in_place;
  for (uint32_t pass = passes_done + 1;; ++pass) {
    ++commit::own(rt).front_passes;
    // Flatten writes over the retained table's storage: a repeated pass reads the table anew.
    m.nodes = rt.nodes;
    m.repeat = pass > 1;
    m.left_window.clear();
    m.inputs.clear();

    // The view's build, measure and flatten; the layout is timed on its own.
    std::optional<instrument::PhaseTimer> view_time(std::in_place, instrument::kView);
    Cx cx = rt.make_cx();
    quon::memo::Guard guard = quon::memo::enter(std::move(rt.memo), rt.dark ? 1 : 0, {}, 0,
                                                theme::blends_srgb() ? 1 : 0, {}, {}, rt.scale);
    El root = view(cx);

    commit::key_diagnostics::Report pairs = commit::key_diagnostics::repair(root);
    if (rt.commit_state.key_warnings) {
      commit::own(rt).key_warnings->clear();
      for (const commit::key_diagnostics::Duplicate& d : pairs)
        commit::own(rt).key_warnings->push_back(d.message);
    } else {
      commit::key_diagnostics::warn_once(pairs);
    }

    const float available =
        rt.commit_state.content_height ? std::numeric_limits<float>::infinity() : rt.viewport[1];
    commit::measure::measure_tree(m, root, "", 0, {}, pass > kLastWindowedPass, available,
                                  {false, std::nullopt, reset_motion});

    quon::memo::Finished finished = guard.finish();
    rt.memo = std::move(finished.cache);
    rt.take_cx(cx);
    m.reported.value = cx.time_scale;
    m.reported.reduced_motion = cx.reduced_motion;
    m.reported.flag = cx.requested || finished.read_layout;
    m.reads = cx.layout_reads.take();
    // Memoised subtrees built earlier still depend on the layout reads they made then.
    for (const quon::memo::ReadNote& r : finished.noted_reads)
      frame::note_read_at(m.reads, r.key_path, frame::LayoutRead::tolerant(),
                          std::source_location::current());

    commit::LayoutStore store = std::exchange(rt.layout, commit::LayoutStore::with_capacity(0));
    std::vector<Node> fresh = std::move(rt.spare_nodes);
    fresh.clear();

    root.style.set_width(Dimension::points(rt.viewport[0]));
    root.style.set_height(rt.commit_state.content_height ? Dimension::auto_()
                                                         : Dimension::points(rt.viewport[1]));

    commit::flatten::State& fs = commit::own(rt).flatten_state;
    fs.flat_spans = &rt.memo.flat_spans;
    // The memo entries go to the cache with the record; the cache keeps their storage.
    if (fs.memo_entries.capacity() == 0) std::swap(fs.memo_entries, rt.memo.pending_flats);
    const commit::flatten::Result top =
        commit::flatten::writes_over(fs, rt.nodes.size())
            ? commit::flatten::flatten_tree_in_place(std::move(root), rt.scale, rt.nodes,
                                                     rt.path_ids, commit::own(rt).id_index, fresh,
                                                     fs, &store, std::exchange(in_place, 0))
            : commit::flatten::flatten_tree(std::move(root), rt.scale, rt.nodes, rt.path_ids,
                                            commit::own(rt).id_index, fresh, fs, &store,
                                            std::exchange(in_place, 0));
    rt.drop_view(std::move(root));

    if (m.release_text_layouts)
      commit::text_layout::release_kept_layouts(rt.nodes, fresh, store, *rt.text,
                                                rt.commit_state.flatten_state.reused);
    view_time.reset();
    {
      const instrument::PhaseTimer layout_time(instrument::kLayout);
      commit::compute(store, top.slot, fresh, fresh.size(),
                      {{rt.viewport[0], rt.viewport[1], rt.commit_state.content_height},
                       {rt.text.get(), rt.scale},
                       &rt.scroll_stage.scrolls,
                       rt.commit_state.flatten_state.reused});
    }

    // The pass that mounted every row is final whatever the lists report: nested virtual
    // stacks can keep asking for another pass after all their rows are in.
    const bool uncovered = commit::virtual_rows::reanchor(rt, commit::own(rt).virtual_lists,
                                                          rt.path_ids, fresh, reset_motion);
    if (!uncovered || pass > kLastWindowedPass) {
      commit::own(rt).unmounted_rows = std::move(m.left_window);
      commit::own(rt).unmounted_inputs = std::move(m.inputs);
      commit::CommitRecord record;
      record.layout = std::move(store);
      record.nodes = std::move(fresh);
      record.reads = std::move(m.reads);
      record.matches = rt.commit_state.flatten_state.matches;
      record.reused = rt.commit_state.flatten_state.reused;
      // Read by nobody else before the next walk clears it.
      record.memo_entries = std::move(commit::own(rt).flatten_state.memo_entries);
      record.reported = m.reported;
      record.index_in_step = true;
      commit::own(rt).flatten_state.flat_spans = nullptr;
      return record;
    }

    // Thrown away: the retained table gets back what flatten took, the store goes back.
    commit::memo_reuse::restore_moved_nodes(rt.nodes, fresh, rt.commit_state.flatten_state.reused,
                                            rt.commit_state.flatten_state.matches);
    commit::flatten::update_id_index(commit::own(rt).id_index, fresh, rt.nodes);
    fresh.clear();
    rt.spare_nodes = std::move(fresh);
    rt.layout = std::move(store);
  }
}

}  // namespace quon::runtime::commit
