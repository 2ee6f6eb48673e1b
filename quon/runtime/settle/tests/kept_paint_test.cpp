// Frames that keep the last paint list: a frame in which nothing paint reads has changed keeps
// it without building, and every kind of change builds a list equal to a fresh build.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "quon/element/focus.h"
#include "quon/element/handlers.h"
#include "quon/element/key_event.h"
#include "quon/element/live.h"
#include "quon/element/text_builders.h"
#include "quon/motion/ids.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/input/dispatch.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/paint.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/print.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/settle/tests/same_lists.h"
#include "quon/runtime/testing/fixture.h"
#include "quon/runtime/testing/handler.h"
#include "quon/runtime/testing/memo_rows.h"

namespace quon::runtime {
namespace {

struct Page {
  Color fill{0.2f, 0.4f, 0.6f, 1};
  std::string label = "ready";
  float width = 120;
  bool hovered = false;
  std::shared_ptr<live::Source> level = std::make_shared<live::Source>();
};

using runtime::testing::handler;

// A filled box, a label, a hover target that changes colour, a box whose opacity is a live
// value and a scrolling list taller than its viewport.
El page_view(const Page& p, Cx&) {
  El hover =
      el::row().key("hover").size(60, 30).bg(p.hovered ? Color{1, 0, 0, 1} : Color{0, 1, 0, 1});
  hover.handlers_mut().on_hover_change =
      el::handler_set::FlagAction(handler([](Page& s, bool on, Tx&) { s.hovered = on; }));
  El level = el::row().key("level").size(40, 40).bg(Color{0.9f, 0.9f, 0.1f, 1});
  level.live.push_back({commit::LiveBinding::kOpacity, p.level});
  El list = el::col().key("list").h(100).scroll();
  for (int i = 0; i < 12; ++i)
    list = std::move(list).child(el::row()
                                     .key("r" + std::to_string(i))
                                     .h(30)
                                     .bg(Color{0.1f * float(i % 5), 0.3f, 0.3f, 1})
                                     .child(el::text("row " + std::to_string(i))));
  return el::col()
      .key("root")
      .size(400, 300)
      .child(el::row().key("box").size(p.width, 40).bg(p.fill))
      .child(el::text(p.label).key("label"))
      .child(std::move(hover))
      .child(std::move(level))
      .child(std::move(list));
}

class KeptPaint : public ::testing::Test {
 protected:
  KeptPaint() : rt(testing::shared_text(), Page{}, page_view, true, 400, 300, 2) {
    rt.subscribe_live([] {});
    settle();
  }

  // Frames until the runtime wants none (a bounded number).
  void settle() {
    for (int i = 0; i < 200; ++i) {
      frame::run(rt, 0, 1.0 / 60);
      if (!rt.turn_state.frame_wanted) return;
    }
    FAIL() << "the runtime never came to rest";
  }

  // The list a build of the present state makes from scratch, printed; the runtime's own list is
  // put back afterwards.
  std::string fresh() {
    const std::vector<paint::Instance> kept = rt.paint_state.paint;
    paint::own(rt).reuse.enabled = false;
    paint::build(rt);
    paint::own(rt).reuse.enabled = true;
    std::string out = paint::print(rt.paint_state.paint);
    paint::own(rt).paint = kept;
    return out;
  }
  std::string shown() const { return paint::print(rt.paint_state.paint); }

  Runtime<Page> rt;
};

TEST_F(KeptPaint, AFrameWithNothingChangedKeepsTheListWithoutBuilding) {
  const std::string before = shown();
  const uint64_t builds = rt.paint_state.paint_builds, kept = rt.paint_state.paints_kept;
  for (int i = 0; i < 5; ++i)
    frame::run(rt, 0, 1.0 / 60);
  EXPECT_EQ(rt.paint_state.paint_builds, builds);
  EXPECT_EQ(rt.paint_state.paints_kept, kept + 5);
  EXPECT_EQ(shown(), before);
  EXPECT_EQ(shown(), fresh());
}

TEST_F(KeptPaint, TheSwitchBuildsEveryFrame) {
  paint::own(rt).always_build = true;
  const uint64_t builds = rt.paint_state.paint_builds;
  frame::run(rt, 0, 1.0 / 60);
  frame::run(rt, 0, 1.0 / 60);
  EXPECT_EQ(rt.paint_state.paint_builds, builds + 2);
}

TEST_F(KeptPaint, EveryKindOfChangeRepaintsAsAFreshBuildWould) {
  struct Case {
    const char* name;
    std::function<void(Runtime<Page>&)> change;
  };
  const auto commit = [](std::function<void(Page&)> edit) {
    return [edit](Runtime<Page>& r) {
      edit(r.state);
      host::invalidate(r);
    };
  };
  const Case cases[] = {
      {"a commit of a colour", commit([](Page& s) {
         s.fill = {0.8f, 0.1f, 0.1f, 1};
       })},
      {"a commit of a text", commit([](Page& s) { s.label = "changed"; })},
      {"a commit of a size", commit([](Page& s) { s.width = 200; })},
      {"a hover change",
       [](Runtime<Page>& r) {
         input::own(r).actions.push(input::act::HoverChange{"root/hover", true});
       }},
      {"a pointer move", [](Runtime<Page>& r) { host::pointer_moved(r, 30, 80); }},
      {"a scroll",
       [](Runtime<Page>& r) {
         frame::own(r).turn_effects.scroll_to_key.push_back(
             {"root/list/r0", std::nullopt, 60.0f, std::nullopt, false});
       }},
      {"a live value and its wake",
       [](Runtime<Page>& r) {
         live::publish(*r.state.level, live::Lanes{0.5f, 0, 0, 0});
         r.wake->signal();
       }},
      {"a resize", [](Runtime<Page>& r) { host::resize(r, 500, 320, 2); }},
      {"a scale change", [](Runtime<Page>& r) { host::resize(r, 500, 320, 1); }},
      {"an accent change",
       [](Runtime<Page>& r) {
         host::set_accent(
             r, {Color{1, 0, 0, 1}, Color{1, 0, 0, 1}, Color{1, 0, 0, 0.5f}, Color{1, 0, 0, 0.5f}});
       }},
      {"a focus change", [](Runtime<Page>& r) { input::own(r).focus = "root/hover"; }},
      {"a theme flag written directly", [](Runtime<Page>& r) { r.dark = !r.dark; }},
      {"a selection range",
       [](Runtime<Page>& r) {
         paint::own(r).selection_ranges.push_back({r.nodes[2].id, {0, 3}});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t builds = rt.paint_state.paint_builds;
    c.change(rt);
    frame::run(rt, 0, 1.0 / 60);
    EXPECT_GT(rt.paint_state.paint_builds, builds);
    EXPECT_EQ(shown(), fresh());
    // Each frame of the motion the change started is built and matches a fresh build.
    for (int i = 0; i < 200 && rt.turn_state.frame_wanted; ++i) {
      const uint64_t before = rt.paint_state.paint_builds;
      frame::run(rt, 0, 1.0 / 60);
      ASSERT_GT(rt.paint_state.paint_builds, before) << "a moving frame kept its list";
      ASSERT_EQ(shown(), fresh()) << "frame " << i;
    }
    // At rest again the list stands and is what a fresh build makes.
    const uint64_t kept = rt.paint_state.paints_kept;
    frame::run(rt, 0, 1.0 / 60);
    EXPECT_EQ(rt.paint_state.paints_kept, kept + 1);
    EXPECT_EQ(shown(), fresh());
  }
}

// A memoised row with what it was built from, as a history list keeps its rows.
struct RowMemo {
  std::string signature;
  Rc<quon::memo::Built> built;
};

// Rows of a list, each with its own key, text, colour and height.
struct Rows {
  struct Row {
    int key = 0;
    std::string text;
    float height = 24;
    Color fill{0.2f, 0.2f, 0.2f, 1};
    // Toggled by the edits: the row paints as a see-through group, or clips its children.
    bool faded = false;
    bool clipped = false;
    bool faded_dot = false;
  };
  std::vector<Row> rows;
  std::string hovered;
  // Every third row paints as a see-through group, every fourth clips its children to rounded
  // corners, every fifth has a dot that brightens under the pointer.
  bool scopes = false;
  // Rows are built once and handed back by a memo while what they show stays the same; the
  // list does not scroll, so that its rows may be copied from the last paint.
  bool memoised = false;
  // Every seventh row's text has a tooltip.
  bool tooltips = false;
  // Every sixth row's text is a text input, every fourth row from the first hears key releases,
  // every fifth from the second hears selection changes and every eighth row's content reports
  // its layout (counted in `layout_reports`).
  bool upkeep = false;
  std::shared_ptr<int> layout_reports = std::make_shared<int>(0);
  std::shared_ptr<std::map<int, RowMemo>> memos = std::make_shared<std::map<int, RowMemo>>();
  std::shared_ptr<uint64_t> next_memo = std::make_shared<uint64_t>(1);
};

// A row's content: its text in a column and a dot, which may sit alone in a see-through group
// (a scope of one record, which folds into it).
El content_of(const Rows& s, const Rows::Row& r) {
  El dot = el::row().size(8, 8).rounded(4).bg(Color{0.3f, 0.6f, 0.9f, 1});
  if (s.scopes && r.key % 5 == 0) dot = std::move(dot).hover_bg(Color{1, 1, 1, 1});
  if (r.faded_dot) dot = el::row().alpha(0.5f).child(std::move(dot));
  El text = s.upkeep && r.key % 6 == 0
                ? el::text_input(edit::TextEdit(r.text), text::Font{}).key("in").size(80, 16)
                : el::text(r.text);
  if (s.tooltips && r.key % 7 == 0) text = std::move(text).tooltip("row " + std::to_string(r.key));
  El content = el::row().gap(4).child(el::col().child(std::move(text))).child(std::move(dot));
  if (s.upkeep && r.key % 8 == 0)
    content.handlers_mut().on_layout_tx = el::handler_set::LayoutTx(
        [reports = s.layout_reports](States, quon::motion::Rect, Tx&) { ++*reports; });
  return content;
}

// The row around its content: fill, hover colour, group opacity and clip.
El row_around(const Rows& s, const Rows::Row& r, El content) {
  const std::string key = "r" + std::to_string(r.key);
  El row = el::row()
               .key(key)
               .h(r.height)
               .padding(4)
               .bg(s.hovered == key ? Color{0.9f, 0.3f, 0.3f, 1} : r.fill)
               .child(std::move(content));
  if ((s.scopes && r.key % 3 == 0) || r.faded) row = std::move(row).alpha(0.6f);
  if ((s.scopes && r.key % 4 == 0) || r.clipped) row = std::move(row).clip_rounded(6);
  if (s.upkeep && r.key % 4 == 1)
    row.focus_mut().keys[element::FocusSpec::kKeyUpSlot] = Rc<element::KeyHandler>::make(
        element::KeyHandler{element::Fn<bool(States, const KeyEvent&, Tx&)>(
            [](States, const KeyEvent&, Tx&) { return false; })});
  if (s.upkeep && r.key % 5 == 2)
    row.handlers_mut().on_selection_change =
        el::handler_set::Selection([](States, const element::SelectionChange&, Tx&) {});
  row.handlers_mut().on_hover_change =
      el::handler_set::FlagAction(handler([key](Rows& st, bool on, Tx&) {
        if (on) {
          st.hovered = key;
        } else if (st.hovered == key) {
          st.hovered.clear();
        }
      }));
  return row;
}

// The memo's element for `signature`, built again when it changed.
El memo_of(const Rows& s, int key, std::string signature, const std::function<El()>& build) {
  RowMemo& m = (*s.memos)[key];
  if (!m.built || m.signature != signature)
    m = {std::move(signature), testing::memoise(build(), (*s.next_memo)++)};
  return testing::memo_hit(m.built);
}

// Even rows are memoised whole; odd rows are built each time around a memoised content, so that
// a row's fill, hover, opacity or clip changes above content that was restored unchanged.
El memo_row(const Rows& s, const Rows::Row& r) {
  const std::string key = "r" + std::to_string(r.key);
  if (r.key % 2 == 0) {
    std::string signature = r.text + "|" + std::to_string(r.height) + "|" +
                            std::to_string(r.fill.r) + "|" + std::to_string(r.faded) +
                            std::to_string(r.clipped) + std::to_string(r.faded_dot) +
                            std::to_string(s.hovered == key);
    return memo_of(s, r.key, std::move(signature),
                   [&] { return row_around(s, r, content_of(s, r)); });
  }
  return row_around(s, r, memo_of(s, r.key, r.text + std::to_string(r.faded_dot), [&] {
                      return content_of(s, r);
                    }));
}

El row_of(const Rows& s, const Rows::Row& r) {
  return s.memoised ? memo_row(s, r) : row_around(s, r, content_of(s, r));
}

El rows_view(const Rows& s, Cx&) {
  El list = el::col().key("list").h(240).gap(2);
  if (!s.memoised) list = std::move(list).scroll();
  for (const Rows::Row& r : s.rows)
    list = std::move(list).child(row_of(s, r));
  return el::col().key("root").size(320, 300).child(el::text("Rows")).child(std::move(list));
}

// One edit of the random sequence, with the numbers it was drawn with.
struct Edit {
  uint32_t kind = 0;
  size_t a = 0, b = 0;
  uint32_t value = 0;
};

void apply_edit(Runtime<Rows>& rt, const Edit& e, int key) {
  const auto edit = [&rt](const std::function<void(Rows&)>& f) {
    f(rt.state);
    host::invalidate(rt);
  };
  const size_t n = rt.state.rows.size();
  const size_t a = n ? e.a % n : 0, b = n ? e.b % n : 0;
  switch (e.kind) {
    case 0:
      edit([&](Rows& s) {
        s.rows.insert(s.rows.begin() + long(e.a % (n + 1)), {key, "new " + std::to_string(key)});
      });
      break;
    case 1:
      if (n > 2) edit([&](Rows& s) { s.rows.erase(s.rows.begin() + long(a)); });
      break;
    case 2:
      if (n > 1) edit([&](Rows& s) { std::swap(s.rows[a], s.rows[b]); });
      break;
    case 3:
      if (n > 0) edit([&](Rows& s) { s.rows[a].text = "edited " + std::to_string(e.value); });
      break;
    case 4:
      if (n > 0)
        edit([&](Rows& s) {
          const float v = float(e.value % 100) / 100;
          s.rows[a].fill = {v, 0.5f, 1 - v, 1};
        });
      break;
    case 5:
      if (n > 0) edit([&](Rows& s) { s.rows[a].height = 18 + float(e.value % 30); });
      break;
    case 6:
      if (n > 0)
        input::own(rt).actions.push(input::act::HoverChange{
            "root/list/r" + std::to_string(rt.state.rows[a].key), e.value % 2 != 0});
      break;
    case 7:
      if (n > 0)
        frame::own(rt).turn_effects.scroll_to_key.push_back(
            {"root/list/r" + std::to_string(rt.state.rows[a].key), std::nullopt,
             float(e.value % 200), std::nullopt, false});
      break;
    case 8:
      // Over the list, on a row's text or dot, or now and then outside the window.
      if (e.value % 8 == 0) {
        host::pointer_left(rt);
      } else {
        host::pointer_moved(rt, float(e.a % 320), float(e.b % 300));
      }
      break;
    case 9:
      if (n > 0) edit([&](Rows& s) { s.rows[a].faded = !s.rows[a].faded; });
      break;
    case 10:
      if (n > 0) edit([&](Rows& s) { s.rows[a].clipped = !s.rows[a].clipped; });
      break;
    case 11:
      host::resize(rt, 320, 300, e.value % 2 ? 1 : 2);
      break;
    case 12:
      if (n > 0) edit([&](Rows& s) { s.rows[a].faded_dot = !s.rows[a].faded_dot; });
      break;
    case 14: {
      // Drawn only over rows with inputs: the focus goes to the first input at or after row a.
      const auto input = std::find_if(rt.nodes.begin(), rt.nodes.end(), [&](const Node& m) {
        return m.input &&
               std::stoi(m.key_path.substr(m.key_path.find("/r") + 2)) >= rt.state.rows[a].key;
      });
      if (n > 0 && input != rt.nodes.end()) host::focus_element(rt, input->key_path);
      break;
    }
    default:
      break;  // frames only: motion steps, or idle frames once it has settled
  }
}

constexpr uint32_t kEditKinds = 14;  // the last draws frames only; the focus edit comes after

// The node ids of the table in order.
std::vector<NodeId> ids_of(const Core& rt) {
  std::vector<NodeId> ids;
  for (const Node& n : rt.nodes)
    ids.push_back(n.id);
  return ids;
}

// A node list the kept runtime carried over commits and the one its twin made by walking every
// node: equal when both were made for the same table. Counts the lists compared in `compared`.
::testing::AssertionResult same_kept(const KeptNodes& kept, const KeptNodes& walked,
                                     int& compared) {
  if (!kept.valid || !walked.valid || kept.commits != walked.commits ||
      kept.generation != walked.generation || kept.size != walked.size)
    return ::testing::AssertionSuccess();
  ++compared;
  if (kept.nodes == walked.nodes) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << ::testing::PrintToString(kept.nodes) << " carried, "
                                       << ::testing::PrintToString(walked.nodes) << " walked";
}

// Two runtimes of one view: one keeps and copies what it can, the other builds every frame.
struct KeptAndBuilt {
  explicit KeptAndBuilt(const Rows& start)
      : kept(testing::shared_text(), start, rows_view, true, 320, 300, 2),
        built(testing::shared_text(), start, rows_view, true, 320, 300, 2) {
    paint::own(built).always_build = true;
  }
  Runtime<Rows> kept;
  Runtime<Rows> built;
};

Rows memoised_rows(int n) {
  Rows start;
  start.memoised = true;
  for (int i = 0; i < n; ++i)
    start.rows.push_back({i, "row " + std::to_string(i)});
  return start;
}

// The seeded run of the test below, from one starting state.
void run_kept_and_built(const Rows& start, uint32_t seed) {
  KeptAndBuilt twins(start);
  Runtime<Rows>& kept = twins.kept;
  Runtime<Rows>& built = twins.built;
  std::mt19937 rng(seed);
  int next_key = 100;
  // Committing frames whose build copied some subtree of the last one; frames that follow a
  // caret, hear key releases or report layouts.
  int copying_commits = 0, caret_frames = 0, key_up_frames = 0, compared = 0;
  const uint32_t kinds = start.upkeep ? kEditKinds + 1 : kEditKinds;
  for (int step = 0; step < 300; ++step) {
    SCOPED_TRACE(step);
    const Edit e{uint32_t(rng() % kinds), size_t(rng()), size_t(rng()), uint32_t(rng())};
    apply_edit(kept, e, next_key);
    apply_edit(built, e, next_key);
    ++next_key;
    // A few frames, or after a frames-only draw a spell long enough to come to rest.
    const int frames = e.kind == kEditKinds - 1 ? 40 : 1 + int(rng() % 3);
    for (int f = 0; f < frames; ++f) {
      const double dt = (rng() % 2) ? 1.0 / 60 : 1.0 / 240;
      const uint64_t commits = kept.apply_state.commit_count;
      const uint64_t copied = kept.paint_state.reuse.reused_nodes;
      frame::run(kept, 0, dt);
      frame::run(built, 0, dt);
      ASSERT_TRUE(testing::same_lists(kept, built)) << "frame " << f;
      ASSERT_TRUE(testing::same_side_tables(kept, built)) << "frame " << f;
      // The hover settle's nodes, carried over the commit's clean spans, against a walk.
      ASSERT_EQ(input::acting_nodes(kept), input::acting_nodes(built)) << "frame " << f;
      // The frame's upkeep, carried likewise: the build's id list, the caret followed, whether
      // key releases are heard and the layouts reported.
      ASSERT_EQ(kept.paint_state.last_build_ids, ids_of(kept)) << "frame " << f;
      ASSERT_EQ(built.paint_state.last_build_ids, ids_of(built)) << "frame " << f;
      ASSERT_EQ(kept.turn_state.tracked_caret.key, built.turn_state.tracked_caret.key);
      ASSERT_EQ(kept.turn_state.tracked_caret.rect, built.turn_state.tracked_caret.rect);
      ASSERT_EQ(kept.input_state.key_up_listeners, built.input_state.key_up_listeners);
      ASSERT_EQ(kept.turn_state.layout_reported, built.turn_state.layout_reported);
      ASSERT_EQ(*kept.state.layout_reports, *built.state.layout_reports);
      for (const auto list : {&frame::TurnState::input_nodes, &frame::TurnState::key_up_nodes,
                              &frame::TurnState::selection_listeners})
        ASSERT_TRUE(same_kept(kept.turn_state.*list, built.turn_state.*list, compared));
      ASSERT_TRUE(
          same_kept(kept.turn_state.layout_handlers, built.turn_state.layout_handlers, compared));
      caret_frames += kept.turn_state.tracked_caret.key.has_value();
      key_up_frames += kept.input_state.key_up_listeners;
      if (kept.apply_state.commit_count != commits && kept.paint_state.reuse.reused_nodes != copied)
        ++copying_commits;
    }
    if (!kept.turn_state.frame_wanted && !built.turn_state.frame_wanted) {
      // At rest, a build from scratch at this moment, in both so that they stay in step.
      const std::vector<paint::Instance> shown = kept.paint_state.paint;
      paint::own(kept).reuse.enabled = false;
      paint::build(kept);
      paint::own(kept).reuse.enabled = true;
      paint::build(built);
      ASSERT_TRUE(shown == kept.paint_state.paint) << "shown:\n"
                                                   << paint::print(shown) << "fresh:\n"
                                                   << paint::print(kept.paint_state.paint);
    }
  }
  // The run went through both kinds of frames, and the building ones copied subtrees of the
  // last list, in committing frames too when the rows are memoised.
  EXPECT_GT(kept.paint_state.paints_kept, 50u);
  EXPECT_EQ(built.paint_state.paints_kept, 0u);
  EXPECT_GT(kept.apply_state.commit_count, 100u);
  EXPECT_GT(kept.paint_state.reuse.reused_nodes, 1000u);
  EXPECT_EQ(built.paint_state.reuse.reused_nodes, 0u);
  if (start.memoised) {
    EXPECT_GT(copying_commits, 30);
    // Lists carried over commits looked at fewer nodes than walks of every node.
    EXPECT_LT(kept.input_state.pointer.acting_nodes.looked * 2,
              built.input_state.pointer.acting_nodes.looked);
    EXPECT_LT(kept.paint_state.ids_read * 2, built.paint_state.ids_read);
    // Looked for once per commit, where the random edits leave short clean spans.
    EXPECT_LT(kept.turn_state.input_nodes.looked, built.turn_state.input_nodes.looked);
    EXPECT_LT(kept.turn_state.layout_handlers.looked, built.turn_state.layout_handlers.looked);
  }
  EXPECT_GT(compared, 400);
  if (start.upkeep) {
    EXPECT_GT(caret_frames, 20);
    EXPECT_GT(key_up_frames, 100);
    EXPECT_GT(*kept.state.layout_reports, 0);
  }
  // Subtrees were copied on the one check at their root, and over memoised rows also after a
  // look at nodes whose records the scene wrote again as they were (under a changed fill).
  const paint::Reuse& reuse = kept.paint_state.reuse;
  EXPECT_GT(reuse.reused_unlooked, 50u);
  if (start.memoised) {
    EXPECT_GT(reuse.reused_subtrees, reuse.reused_unlooked);
  }
}

// Seeded random edits through the frame entry, on two runtimes: one keeps its list when it
// may, the other builds every frame. After every frame their lists are equal record for record,
// and the kept one equals a build made from scratch at that moment. The plain rows, and rows with
// groups, rounded clips and hovered dots under a moving pointer.
TEST(KeptPaintEdits, KeptListsEqualListsBuiltEveryFrame) {
  struct View {
    const char* name;
    bool scopes;
    bool memoised;
    int rows;
    uint32_t seed;
    bool upkeep = false;
  };
  for (const View& v :
       {View{"plain rows", false, false, 12, 20261217},
        View{"groups, clips and hover", true, false, 30, 20261217},
        View{"groups, clips and hover", true, false, 30, 3},
        View{"memoised rows", false, true, 12, 20261217},
        View{"memoised groups, clips and hover", true, true, 30, 20261217},
        View{"memoised groups, clips and hover", true, true, 30, 11},
        View{"inputs, key releases and layout reports", false, false, 24, 5, true},
        View{"memoised inputs, key releases and layout reports", true, true, 30, 20261217, true}}) {
    SCOPED_TRACE(::testing::Message() << v.name << ", seed " << v.seed);
    Rows start;
    start.scopes = v.scopes;
    start.memoised = v.memoised;
    start.tooltips = true;
    start.upkeep = v.upkeep;
    for (int i = 0; i < v.rows; ++i)
      start.rows.push_back({i, "row " + std::to_string(i)});
    run_kept_and_built(start, v.seed);
  }
}

// Commits through the frame entry over memoised rows: an unchanged commit copies every memoised
// subtree of the last list, a commit that changes one row copies all the others, content restored
// under a row whose opacity or clip changed is painted again, and each list and its side tables
// are what a runtime that builds every frame from scratch has.
TEST(KeptPaintEdits, ACommitCopiesTheRowsItDidNotChange) {
  KeptAndBuilt twins(memoised_rows(20));
  Runtime<Rows>& rt = twins.kept;
  Runtime<Rows>& built = twins.built;
  // Frames until neither runtime wants another (at least one, a bounded number), each list and
  // its side tables equal to the other runtime's.
  const auto frames_to_rest = [&] {
    for (int i = 0; i < 200; ++i) {
      frame::run(rt, 0, 1.0 / 60);
      frame::run(built, 0, 1.0 / 60);
      ASSERT_TRUE(testing::same_lists(rt, built)) << "frame " << i;
      ASSERT_TRUE(testing::same_side_tables(rt, built)) << "frame " << i;
      if (!rt.turn_state.frame_wanted && !built.turn_state.frame_wanted) return;
    }
    FAIL() << "the runtimes never came to rest";
  };
  frames_to_rest();
  // What a commit may copy: every node under the list but the list itself, the odd rows (built
  // each time around a memoised content) and the subtree that changed.
  const auto subtree = [&](std::string_view path) {
    uint64_t count = 0;
    for (const Node& n : rt.nodes)
      if (n.key_path == path || n.key_path.starts_with(std::string(path) + "/")) ++count;
    return count;
  };
  const auto copiable = [&](std::string_view changed) {
    return subtree("root/list") - 1 - 10 - (changed.empty() ? 0 : subtree(changed));
  };
  struct Case {
    const char* name;
    std::function<void(Rows&)> edit;
    const char* changed;  // the subtree painted again
  };
  const Case cases[] = {
      {"an unchanged commit", [](Rows&) {}, ""},
      {"a text inside a row built again", [](Rows& s) { s.rows[7].text = "changed"; },
       "root/list/r7/#0"},
      {"a memoised row's fill",
       [](Rows& s) {
         s.rows[0].fill = {0.9f, 0.9f, 0.1f, 1};
       },
       "root/list/r0"},
      {"a memoised row's group opacity", [](Rows& s) { s.rows[12].faded = true; }, "root/list/r12"},
      {"a fill above restored content",
       [](Rows& s) {
         s.rows[13].fill = {0.1f, 0.9f, 0.1f, 1};
       },
       ""},
      {"a group opacity above restored content", [](Rows& s) { s.rows[13].faded = true; },
       "root/list/r13/#0"},
      {"a clip above restored content", [](Rows& s) { s.rows[15].clipped = true; },
       "root/list/r15/#0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A commit at rest first: the last frames of a motion are built before its values come to
    // rest, and a build after the rest sees the rest values.
    for (Runtime<Rows>* r : {&rt, &built})
      host::invalidate(*r);
    frames_to_rest();
    for (Runtime<Rows>* r : {&rt, &built}) {
      c.edit(r->state);
      host::invalidate(*r);
    }
    const uint64_t before = rt.paint_state.reuse.reused_nodes;
    const uint64_t commits = rt.apply_state.commit_count;
    const uint64_t parents_read = rt.paint_state.reuse.parents_read;
    frame::run(rt, 0, 1.0 / 60);
    frame::run(built, 0, 1.0 / 60);
    EXPECT_EQ(rt.apply_state.commit_count, commits + 1);
    // The subtree sizes of the rows the commit kept are kept: of their nodes only the roots'
    // parents are read.
    EXPECT_LT(rt.paint_state.reuse.parents_read - parents_read, rt.nodes.size() / 2);
    // Every node outside the changed subtree may be copied; the commit's clean spans may leave
    // out the first node of a span, so at least all but one row's are.
    const uint64_t copied = rt.paint_state.reuse.reused_nodes - before;
    EXPECT_LE(copied, copiable(c.changed));
    EXPECT_GE(copied + 5, copiable(c.changed));
    ASSERT_TRUE(testing::same_lists(rt, built));
    ASSERT_TRUE(testing::same_side_tables(rt, built));
    frames_to_rest();
  }
}

// A row that grows moves the rows below it while their table records stay: the scene writes
// their presented records and they are painted again where they now stand, frame for frame as
// a runtime that builds every frame paints; the rows above are copied, each on the one check
// at its root.
TEST(KeptPaintEdits, RowsMovedByAGrowingRowArePaintedAgainAndTheRowsAboveCopied) {
  KeptAndBuilt twins(memoised_rows(20));
  Runtime<Rows>& rt = twins.kept;
  Runtime<Rows>& built = twins.built;
  const auto frame = [&] {
    frame::run(rt, 0, 1.0 / 60);
    frame::run(built, 0, 1.0 / 60);
    ASSERT_TRUE(testing::same_lists(rt, built));
    ASSERT_TRUE(testing::same_side_tables(rt, built));
  };
  const auto commit = [&](const std::function<void(Rows&)>& edit) {
    for (Runtime<Rows>* r : {&rt, &built}) {
      edit(r->state);
      host::invalidate(*r);
    }
    frame();
  };
  for (int i = 0; i < 3; ++i)
    frame();
  commit([](Rows&) {});  // a commit at rest, so that the next one keeps spans of this one
  const paint::Reuse& reuse = rt.paint_state.reuse;
  const uint64_t nodes = reuse.reused_nodes, subtrees = reuse.reused_subtrees,
                 unlooked = reuse.reused_unlooked;
  commit([](Rows& s) { s.rows[6].height = 40; });
  // Above row 6 in the list: three memoised rows of five nodes and the four-node contents of
  // three rows built around them (their own nodes are new), and the list's title; the spans
  // may leave out the first node of one. None of the rows below.
  const uint64_t copied = reuse.reused_nodes - nodes;
  EXPECT_LE(copied, 3u * 5 + 3 * 4 + 1);
  EXPECT_GE(copied, 3u * 5 + 3 * 4 - 1);
  EXPECT_GT(reuse.reused_subtrees, subtrees);
  EXPECT_EQ(reuse.reused_unlooked - unlooked, reuse.reused_subtrees - subtrees);
  for (int i = 0; i < 3; ++i)
    frame();
}

// A column of rows that brighten under the pointer, `first` new rows above them.
struct Stack {
  int first = 0;
};

El stack_view(const Stack& s, Cx&) {
  El col = el::col().key("root").size(200, 300);
  for (int i = -s.first; i < 6; ++i)
    col = std::move(col).child(el::row()
                                   .key("r" + std::to_string(i))
                                   .h(30)
                                   .bg(Color{0.2f, 0.2f, 0.2f, 1})
                                   .hover_bg(Color{0.9f, 0.9f, 0.9f, 1}));
  return col;
}

float hover_of(const Runtime<Stack>& rt, std::string_view key) {
  for (const Node& n : rt.nodes)
    if (n.key_path == key) return rt.scene.get<float>(n.id, quon::motion::prop::HOVER).value_or(0);
  ADD_FAILURE() << key;
  return -1;
}

// Idle frames under a still pointer keep their list and settle no hover; a commit that slides
// another row under the pointer, or a pointer move, hovers the row now under it, frame for frame
// as a runtime that builds and settles every frame does.
TEST(KeptPaintEdits, IdleFramesUnderAStillPointerHoverWhatACommitSlidesUnderIt) {
  Runtime<Stack> kept(testing::shared_text(), Stack{}, stack_view, true, 200, 300, 2);
  Runtime<Stack> built(testing::shared_text(), Stack{}, stack_view, true, 200, 300, 2);
  paint::own(built).always_build = true;
  const auto both = [&](const std::function<void(Runtime<Stack>&)>& f) {
    f(kept);
    f(built);
  };
  const auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) {
      frame::run(kept, 0, 1.0 / 60);
      frame::run(built, 0, 1.0 / 60);
      ASSERT_TRUE(testing::same_lists(kept, built)) << "frame " << i;
    }
  };
  // Frames until neither wants another (bounded), then 20 idle ones.
  const auto settle = [&] {
    for (int i = 0; i < 300 && (kept.turn_state.frame_wanted || built.turn_state.frame_wanted); ++i)
      frames(1);
    ASSERT_FALSE(kept.turn_state.frame_wanted || built.turn_state.frame_wanted);
    const uint64_t idle = kept.paint_state.paints_kept;
    frames(20);
    EXPECT_EQ(kept.paint_state.paints_kept, idle + 20);
  };
  frames(3);
  both([](Runtime<Stack>& r) { host::pointer_moved(r, 50, 45); });
  frames(1);
  settle();
  EXPECT_EQ(hover_of(kept, "root/r1"), 1.0f);

  both([](Runtime<Stack>& r) {
    r.state.first = 1;
    host::invalidate(r);
  });
  frames(1);
  settle();
  EXPECT_EQ(hover_of(kept, "root/r0"), 1.0f);
  EXPECT_EQ(hover_of(kept, "root/r1"), 0.0f);

  both([](Runtime<Stack>& r) { host::pointer_moved(r, 50, 105); });
  frames(1);
  settle();
  EXPECT_EQ(hover_of(kept, "root/r2"), 1.0f);
  EXPECT_EQ(hover_of(kept, "root/r0"), 0.0f);
}

}  // namespace
}  // namespace quon::runtime
