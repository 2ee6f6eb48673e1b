// Apply's whole-table walks step over the records a commit moved over whole from the retained
// table (memo hits) when the table before the commit proves what those records add. The same
// edits go to a runtime that walks every record; after every frame both must agree in their
// tables, summaries, paint order, subscriptions, focus, clean spans, motion and paint lists, and
// each walk's answer must be the one a walk of the whole installed table gives.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "quon/edit/text_edit.h"
#include "quon/element/memo.h"
#include "quon/element/text_builders.h"
#include "quon/motion/looping.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/apply/pass.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/paint.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/print.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/tables.h"
#include "quon/runtime/testing/fixture.h"
#include "quon/runtime/testing/memo_rows.h"

namespace quon::runtime {
namespace moved_walks_test {
namespace {

// What a row asks of the runtime beyond its looks; each is one of the facts a walk collects.
// An input row holds a text field the application focuses in its darkest shade.
enum class Feature {
  None,
  Raised,
  Clock,
  Cached,
  Faded,
  Viewport,
  Bound,
  Dismiss,
  Quiet,
  Input,
  Loop,
  GroupFade,  // its children's group opacity, which springs back to 1 when the feature goes
  Count
};

struct Row {
  int key = 0;
  std::string time;
  int shade = 0;
  Feature feature = Feature::None;
  bool memoised = true;
  friend bool operator==(const Row&, const Row&) = default;
};

struct Memos {
  std::map<int, std::pair<Row, Rc<quon::memo::Built>>> rows;
  uint64_t next_id = 1;
};

struct Window {
  std::vector<Row> rows;
  std::string heading = "History";
  int next_key = 0;
  std::shared_ptr<Memos> memos = std::make_shared<Memos>();
};

// The source the bound rows' badges take their opacity from.
const std::shared_ptr<live::Source>& opacity_source() {
  static const auto source = std::make_shared<live::Source>();
  return source;
}

El row_view(const Row& r) {
  El row = el::row()
               .key("r" + std::to_string(r.key))
               .h(40)
               .padding(4)
               .gap(6)
               .bg(Color{0.1f + 0.1f * float(r.shade), 0.1f, 0.12f, 1})
               .child(el::row().size(20, 20).rounded(4).bg(Color{0.3f, 0.5f, 0.9f, 1}))
               .child(el::text("Note " + std::to_string(r.key)))
               .child(el::text(r.time));
  // Every third row springs: its moves animate, and its group opacity springs back.
  if (r.key % 3 == 0) row = std::move(row).spring(0.3f, 0);
  switch (r.feature) {
    case Feature::Raised:
      row.overlay = 1;
      break;
    case Feature::Clock:
      row = std::move(row).time_scale(0.5f);
      break;
    case Feature::Cached:
      row = std::move(row).cache_layer();
      break;
    case Feature::Faded:
      row = std::move(row).fade_children();
      break;
    case Feature::Viewport:
      row = std::move(row).child(el::col().key("pane").size(30, 20).scroll().child(el::text("x")));
      break;
    case Feature::Bound: {
      El badge = el::row().key("badge").size(8, 8).bg(Color{0.9f, 0.4f, 0.3f, 1});
      badge.live.push_back({commit::LiveBinding::kOpacity, opacity_source()});
      row = std::move(row).child(std::move(badge));
      break;
    }
    case Feature::Quiet:
      row.quiet_enter = true;
      break;
    case Feature::Dismiss:
      row = std::move(row).dismiss([](Window&, Tx&) {}, false);
      break;
    case Feature::Input: {
      edit::TextEdit e("field " + std::to_string(r.key));
      e.focused = r.shade == 2;
      row = std::move(row).child(el::text_input(e, text::Font{}).key("field").size(60, 20));
      break;
    }
    case Feature::Loop:
      row = std::move(row).child(
          el::row().key("spinner").size(8, 8).looping(quon::motion::LoopSpec{.period = 0.5}));
      break;
    case Feature::GroupFade:
      row = std::move(row).group_opacity(0.5f, 0.5f);
      break;
    default:
      break;
  }
  return row;
}

El view(const Window& w, Cx&) {
  El list = el::col().key("list").grow(1);
  for (const Row& r : w.rows) {
    if (!r.memoised) {
      list = std::move(list).child(row_view(r));
      continue;
    }
    auto& [built_from, built] = w.memos->rows[r.key];
    if (!built || !(built_from == r)) {
      built_from = r;
      built = testing::memoise(row_view(r), w.memos->next_id++);
    }
    list = std::move(list).child(testing::memo_hit(built));
  }
  return el::col()
      .key("root")
      .child(el::row().key("header").h(32).child(el::text(w.heading)))
      .child(std::move(list));
}

Row make_row(Window& w, std::mt19937& rng) {
  return Row{.key = w.next_key++,
             .time = std::to_string(rng() % 24) + ":00",
             .shade = int(rng() % 3),
             .memoised = rng() % 5 != 0};
}

// Mostly the edits of a history list (a text, a colour, rows in and out), and now and then a
// row that starts or stops asking for one of the features.
void edit(Window& w, std::mt19937& rng) {
  const auto pick = [&] { return size_t(rng() % w.rows.size()); };
  switch (w.rows.empty() ? 3 : rng() % 8) {
    case 0:
    case 1:
      w.rows[pick()].time = "edited " + std::to_string(rng() % 100);
      break;
    case 2:
      w.rows[pick()].shade = int(rng() % 3);
      break;
    case 3:
      w.rows.insert(w.rows.begin() + ptrdiff_t(w.rows.empty() ? 0 : pick()), make_row(w, rng));
      break;
    case 4:
      w.rows.erase(w.rows.begin() + ptrdiff_t(pick()));
      break;
    case 5:
      w.rows[pick()].feature = Feature(rng() % int(Feature::Count));
      break;
    case 6:
      w.rows[pick()].memoised ^= true;
      break;
    default:
      w.heading = "History " + std::to_string(rng() % 10);
      break;
  }
}

std::unique_ptr<Runtime<Window>> make_runtime(Window w) {
  return std::make_unique<Runtime<Window>>(testing::shared_text(), std::move(w), view, true, 400,
                                           900, 2);
}

// Each record by key path with its parent, place and what the walks read of it.
std::vector<std::string> table(const Core& rt) {
  std::vector<std::string> out;
  for (const Node& n : rt.nodes) {
    std::ostringstream s;
    s << n.key_path << " parent=" << (n.parent ? rt.nodes[*n.parent].key_path : "-")
      << " placed=" << n.placed[0] << "," << n.placed[1] << "," << n.placed[2] << "," << n.placed[3]
      << " raised=" << n.raised << " clock=" << n.time_scale << " quiet=" << int(n.quiet_enter)
      << " in_scene=" << rt.scene.contains(n.id) << " group_rest=" << int(n.group_rest_running);
    if (n.input) s << " focused=" << n.input->edit.focused;
    const auto phase = rt.scene.phase(n.id);
    if (phase) s << " phase=" << int(phase->first);
    if (const auto o = rt.scene.get<float>(n.id, quon::motion::prop::OPACITY))
      s << " opacity=" << *o;
    out.push_back(s.str());
  }
  return out;
}

std::string facts(const Core& rt) {
  const apply::Summary& s = rt.apply_state.summary;
  std::ostringstream o;
  o << s.fading_groups_used << s.layer_caches_used << s.pixel_aspect_used << s.handler_slots_used
    << s.live_rects_used << s.focus_handler_used << s.sticky_used << s.loops_used << s.raised_used
    << s.own_clocks_used << s.growth_used << s.viewports_used << s.bindings_used << s.sources_used
    << s.quiet_enter_used << s.dismiss_used << s.inputs_used << s.matches_used
    << " raised=" << rt.paint_state.any_raised << " clocks=" << rt.apply_state.time_scales_used
    << " scrolls=" << rt.scroll_stage.scrolls.size() << " live=" << rt.apply_state.live_in_scene
    << " subscriptions=" << rt.subscriptions.size()
    << " modal=" << rt.paint_state.modal_node.value_or(quon::motion::kNone) << " admitted=";
  for (bool in : rt.paint_state.input_mask)
    o << in;
  o << " order=";
  for (uint32_t k : rt.child_order)
    o << k << ",";
  o << " focus=" << rt.input_state.focus.value_or("-")
    << " kept_inputs=" << rt.input_state.kept_inputs.size()
    << " histories=" << rt.commit_state.histories.size();
  // The per-node pass stepped over the same records, one by one and in the same clean spans.
  const apply::ApplyCounts& c = rt.apply_state.apply_counts;
  o << " steps=" << c.full_steps << "/" << c.skipped << "/" << c.spanned << " spans=";
  for (const apply::CleanSpan& span : c.clean_spans)
    o << span.new_start << "+" << span.len << "<" << span.old_start << ",";
  return o.str();
}

// The walks' answers on the installed table against walks of every record.
void expect_whole_table_answers(Core& rt) {
  EXPECT_EQ(rt.apply_state.summary, apply::summarize(rt.nodes));
  const std::vector<uint32_t> order = rt.child_order;
  build_child_order(rt);
  EXPECT_EQ(order, rt.child_order);
  rt.child_order = order;
  const auto modal = rt.paint_state.modal_node;
  const std::vector<bool> mask = rt.paint_state.input_mask;
  paint::update_modal_scope(rt);
  EXPECT_EQ(modal, rt.paint_state.modal_node);
  EXPECT_EQ(mask, rt.paint_state.input_mask);
  // While their stamp is the table's, the ids, scene slots and parents the next commit checks
  // moved records by are those of the installed records.
  const apply::ApplyState& a = rt.apply_state;
  if (a.table_stamp != std::pair{rt.generation, rt.nodes.size()}) return;
  ASSERT_EQ(a.table_ids.size(), rt.nodes.size());
  ASSERT_EQ(a.table_slots.size(), rt.nodes.size());
  ASSERT_EQ(a.table_parents.size(), rt.nodes.size());
  for (size_t i = 0; i < rt.nodes.size(); ++i) {
    const Node& n = rt.nodes[i];
    ASSERT_EQ(a.table_ids[i], n.id) << n.key_path;
    ASSERT_EQ(a.table_slots[i], n.scene_slot) << n.key_path;
    ASSERT_EQ(a.table_parents[i], n.parent.value_or(quon::motion::kNone)) << n.key_path;
  }
}

// A few rows, and a list where more rows ask for a feature than the summary notes by index.
struct Case {
  uint32_t seed;
  int rows;
  bool crowded;  // every row starts out on its own clock
  int changes;
};

TEST(MovedWalks, EditedTablesMatchARuntimeThatWalksEveryRecord) {
  for (const Case& c :
       {Case{2, 14, false, 50}, Case{19, 14, false, 50}, Case{314, 14, false, 50},
        Case{2718, 14, false, 50}, Case{5, int(apply::Summary::kNoted) + 20, true, 8}}) {
    const uint32_t seed = c.seed;
    SCOPED_TRACE(seed);
    std::mt19937 setup(seed);
    Window start;
    for (int i = 0; i < c.rows; ++i) {
      start.rows.push_back(make_row(start, setup));
      if (c.crowded) start.rows.back().feature = Feature::Clock;
    }
    auto skipping = make_runtime(start);
    start.memos = std::make_shared<Memos>();
    auto walking = make_runtime(start);
    apply::own(*walking).moved_skips = false;
    frame::run(*skipping, 0, 0);
    frame::run(*walking, 0, 0);
    // Commits where the summary walk stepped over moved records, and commits after a table
    // that had a feature, whose moved records must be walked.
    size_t skipped = 0, featured = 0;
    // Memo-moved records the clean spans read for their place alone (and those they did not
    // read at all), and records the focus decision's walks for inputs stepped over.
    size_t checked_by_place = 0, unread = 0, inputs_skipped = 0;
    std::mt19937 rng_a(seed + 1), rng_b(seed + 1), focus_rng(seed + 2);
    for (int change = 0; change < c.changes; ++change) {
      SCOPED_TRACE(change);
      if (skipping->apply_state.summary.any()) ++featured;
      const int edits = 1 + int(change % 2);
      skipping->poll = [&](Window& w, Tx&, double) {
        for (int e = 0; e < edits; ++e)
          edit(w, rng_a);
        return true;
      };
      walking->poll = [&](Window& w, Tx&, double) {
        for (int e = 0; e < edits; ++e)
          edit(w, rng_b);
        return true;
      };
      // Now and then the host moves focus to an input, or away from every element.
      if (change % 5 == 4) {
        std::string to = "none";
        for (const Node& n : skipping->nodes)
          if (n.input && focus_rng() % 2 == 0) to = n.key_path;
        host::focus_element(*skipping, to);
        host::focus_element(*walking, to);
      }
      for (int f = 0; f < 3; ++f) {
        frame::run(*skipping, 0, f == 2 ? 1.0 : 1.0 / 60);
        frame::run(*walking, 0, f == 2 ? 1.0 : 1.0 / 60);
        if (f == 0) {
          skipping->poll = walking->poll = nullptr;
          const apply::ApplyCounts& counts = skipping->apply_state.apply_counts;
          skipped += counts.summary_skipped;
          checked_by_place += counts.moved_checked;
          unread += counts.unread;
          inputs_skipped += counts.inputs_skipped;
          const apply::ApplyCounts& full = walking->apply_state.apply_counts;
          EXPECT_EQ(full.summary_skipped + full.moved_checked + full.unread + full.inputs_skipped,
                    0u);
          expect_whole_table_answers(*skipping);
        }
        ASSERT_EQ(table(*skipping), table(*walking)) << "frame " << f;
        ASSERT_EQ(facts(*skipping), facts(*walking)) << "frame " << f;
        ASSERT_EQ(paint::print(skipping->paint_state.paint),
                  paint::print(walking->paint_state.paint))
            << "frame " << f;
      }
    }
    EXPECT_GT(featured, 0u);
    if (c.crowded) {
      EXPECT_TRUE(skipping->apply_state.summary.many_noted);
    } else {
      EXPECT_GT(skipped, 0u);
      EXPECT_GT(checked_by_place, 0u);
      EXPECT_GT(unread, 0u);
      EXPECT_GT(inputs_skipped, 0u);
    }
  }
}

// A springing row loses its group opacity: its group rest springs back to 1, and its record
// carries the mark until a step finds the spring settled. The commits that change other rows
// meanwhile move that row over whole, and the runtime must not take it for one at rest unread.
TEST(MovedWalks, GroupRestMarkKeepsAMovedRecordInItsStep) {
  Window start;
  std::mt19937 setup(7);
  for (int i = 0; i < 12; ++i)
    start.rows.push_back(make_row(start, setup));
  for (Row& r : start.rows)
    r.memoised = true;
  start.rows[0].feature = Feature::GroupFade;  // key 0: a springing row
  auto skipping = make_runtime(start);
  start.memos = std::make_shared<Memos>();
  auto walking = make_runtime(start);
  apply::own(*walking).moved_skips = false;
  frame::run(*skipping, 0, 0);
  frame::run(*walking, 0, 0);
  size_t marked = 0, unread = 0;
  for (int step = 0; step < 12; ++step) {
    SCOPED_TRACE(step);
    const auto edit = [step](Window& w, Tx&, double) {
      if (step == 0) {
        w.rows[0].feature = Feature::None;
      } else {
        w.rows[size_t(1 + step % 11)].time = "edited " + std::to_string(step);
      }
      return true;
    };
    skipping->poll = edit;
    walking->poll = edit;
    // Frames well inside the spring's 0.3 s, then frames past it.
    const double dt = step < 6 ? 1.0 / 60 : 0.5;
    frame::run(*skipping, 0, dt);
    frame::run(*walking, 0, dt);
    skipping->poll = walking->poll = nullptr;
    marked += skipping->apply_state.group_rest_marks ? 1 : 0;
    unread += skipping->apply_state.apply_counts.unread;
    ASSERT_EQ(table(*skipping), table(*walking));
    ASSERT_EQ(facts(*skipping), facts(*walking));
    ASSERT_EQ(paint::print(skipping->paint_state.paint), paint::print(walking->paint_state.paint));
  }
  EXPECT_GT(marked, 0u);
  EXPECT_GT(unread, 0u);
}

}  // namespace
}  // namespace moved_walks_test
}  // namespace quon::runtime
