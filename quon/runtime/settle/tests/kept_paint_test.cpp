// Frames that keep the last paint list: a frame in which nothing paint reads has changed keeps
// it without building, and every kind of change builds a list equal to a fresh build.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "quon/element/handlers.h"
#include "quon/element/live.h"
#include "quon/element/text_builders.h"
#include "quon/motion/ids.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/paint.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/print.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/settle/tests/same_lists.h"
#include "quon/runtime/tests/fixture.h"

namespace quon::runtime {
namespace {

struct Page {
  Color fill{0.2f, 0.4f, 0.6f, 1};
  std::string label = "ready";
  float width = 120;
  bool hovered = false;
  std::shared_ptr<live::Source> level = std::make_shared<live::Source>();
};

template <class F>
auto handler(F f) {
  return States::call_handler(std::move(f));
}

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
    paint::build(rt);
    std::string out = paint::print(rt.paint_state.paint);
    rt.paint_state.paint = kept;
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
  rt.paint_state.always_build = true;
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
         r.input_state.actions.push(input::act::HoverChange{"root/hover", true});
       }},
      {"a pointer move", [](Runtime<Page>& r) { host::pointer_moved(r, 30, 80); }},
      {"a scroll",
       [](Runtime<Page>& r) {
         r.turn_state.turn_effects.scroll_to_key.push_back(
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
      {"a focus change", [](Runtime<Page>& r) { r.input_state.focus = "root/hover"; }},
      {"a theme flag written directly", [](Runtime<Page>& r) { r.dark = !r.dark; }},
      {"a selection range",
       [](Runtime<Page>& r) {
         r.paint_state.selection_ranges.push_back({r.nodes[2].id, {0, 3}});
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

// Rows of a list, each with its own key, text, colour and height.
struct Rows {
  struct Row {
    int key = 0;
    std::string text;
    float height = 24;
    Color fill{0.2f, 0.2f, 0.2f, 1};
  };
  std::vector<Row> rows;
  std::string hovered;
  // Every third row paints as a see-through group, every fourth clips its children to rounded
  // corners, every fifth has a dot that brightens under the pointer.
  bool scopes = false;
};

El rows_view(const Rows& s, Cx&) {
  El list = el::col().key("list").h(240).gap(2).scroll();
  for (const Rows::Row& r : s.rows) {
    const std::string key = "r" + std::to_string(r.key);
    El dot = el::row().size(8, 8).rounded(4).bg(Color{0.3f, 0.6f, 0.9f, 1});
    if (s.scopes && r.key % 5 == 0) dot = std::move(dot).hover_bg(Color{1, 1, 1, 1});
    El row = el::row()
                 .key(key)
                 .h(r.height)
                 .padding(4)
                 .bg(s.hovered == key ? Color{0.9f, 0.3f, 0.3f, 1} : r.fill)
                 .child(el::text(r.text))
                 .child(std::move(dot));
    if (s.scopes && r.key % 3 == 0) row = std::move(row).alpha(0.6f);
    if (s.scopes && r.key % 4 == 0) row = std::move(row).clip_rounded(6);
    row.handlers_mut().on_hover_change =
        el::handler_set::FlagAction(handler([key](Rows& st, bool on, Tx&) {
          if (on) {
            st.hovered = key;
          } else if (st.hovered == key) {
            st.hovered.clear();
          }
        }));
    list = std::move(list).child(std::move(row));
  }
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
        rt.input_state.actions.push(input::act::HoverChange{
            "root/list/r" + std::to_string(rt.state.rows[a].key), e.value % 2 != 0});
      break;
    case 7:
      if (n > 0)
        rt.turn_state.turn_effects.scroll_to_key.push_back(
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
    default:
      break;  // frames only: motion steps, or idle frames once it has settled
  }
}

// The seeded run of the test below, from one starting state.
void run_kept_and_built(const Rows& start, uint32_t seed) {
  Runtime<Rows> kept(testing::shared_text(), start, rows_view, true, 320, 300, 2);
  Runtime<Rows> built(testing::shared_text(), start, rows_view, true, 320, 300, 2);
  built.paint_state.always_build = true;
  std::mt19937 rng(seed);
  int next_key = 100;
  for (int step = 0; step < 300; ++step) {
    SCOPED_TRACE(step);
    const Edit e{uint32_t(rng() % 11), size_t(rng()), size_t(rng()), uint32_t(rng())};
    apply_edit(kept, e, next_key);
    apply_edit(built, e, next_key);
    ++next_key;
    // A few frames, or after a frames-only draw a spell long enough to come to rest.
    const int frames = e.kind >= 9 ? 40 : 1 + int(rng() % 3);
    for (int f = 0; f < frames; ++f) {
      const double dt = (rng() % 2) ? 1.0 / 60 : 1.0 / 240;
      frame::run(kept, 0, dt);
      frame::run(built, 0, dt);
      ASSERT_TRUE(testing::same_lists(kept, built)) << "frame " << f;
    }
    if (!kept.turn_state.frame_wanted && !built.turn_state.frame_wanted) {
      // At rest, a build from scratch at this moment, in both so that they stay in step.
      const std::vector<paint::Instance> shown = kept.paint_state.paint;
      paint::build(kept);
      paint::build(built);
      ASSERT_TRUE(shown == kept.paint_state.paint) << "shown:\n"
                                                   << paint::print(shown) << "fresh:\n"
                                                   << paint::print(kept.paint_state.paint);
    }
  }
  // The run went through both kinds of frames.
  EXPECT_GT(kept.paint_state.paints_kept, 50u);
  EXPECT_EQ(built.paint_state.paints_kept, 0u);
  EXPECT_GT(kept.apply_state.commit_count, 100u);
}

// Seeded random edits through the frame entry, on two runtimes: one keeps its list when it
// may, the other builds every frame. After every frame their lists are equal record for record,
// and the kept one equals a build made from scratch at that moment. The plain rows, and rows with
// groups, rounded clips and hovered dots under a moving pointer.
TEST(KeptPaintEdits, KeptListsEqualListsBuiltEveryFrame) {
  struct View {
    const char* name;
    bool scopes;
    int rows;
    uint32_t seed;
  };
  for (const View& v : {View{"plain rows", false, 12, 20261217},
                        View{"groups, clips and hover", true, 30, 20261217},
                        View{"groups, clips and hover", true, 30, 3}}) {
    SCOPED_TRACE(::testing::Message() << v.name << ", seed " << v.seed);
    Rows start;
    start.scopes = v.scopes;
    for (int i = 0; i < v.rows; ++i)
      start.rows.push_back({i, "row " + std::to_string(i)});
    run_kept_and_built(start, v.seed);
  }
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
    if (n.key_path == key) return rt.scene.get<float>(n.id, motion::prop::HOVER).value_or(0);
  ADD_FAILURE() << key;
  return -1;
}

// Idle frames under a still pointer keep their list and settle no hover; a commit that slides
// another row under the pointer, or a pointer move, hovers the row now under it, frame for frame
// as a runtime that builds and settles every frame does.
TEST(KeptPaintEdits, IdleFramesUnderAStillPointerHoverWhatACommitSlidesUnderIt) {
  Runtime<Stack> kept(testing::shared_text(), Stack{}, stack_view, true, 200, 300, 2);
  Runtime<Stack> built(testing::shared_text(), Stack{}, stack_view, true, 200, 300, 2);
  built.paint_state.always_build = true;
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
