// The commit driver and its full path: one pass without virtual lists, repeated passes until
// the mounted rows cover the viewport, scrolling, key warnings and the view-language stops.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "quon/element/color.h"
#include "quon/element/row_source.h"
#include "quon/element/scroll_bars.h"
#include "quon/element/text_builders.h"
#include "quon/element/text_spec.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/scroll/scroll_state.h"

namespace quon::runtime {
namespace commit_driver_test {
namespace {

struct App {
  uint64_t rows = 400;
  float row_height = 5;
  std::shared_ptr<int> view_calls = std::make_shared<int>(0);
  bool virtual_list = true;
  float estimate = 100;
};

El row_of(uint64_t i, float h) {
  return el::row().h(h).child(el::row().w(float(10 + i % 7)).h(h));
}

// Rows from a source, with row heights the estimate gets wrong.
El list_view(const App& app, Cx&) {
  ++*app.view_calls;
  El scroller = el::col().key("scroll").h(100).w_full().scroll();
  if (app.virtual_list) {
    Rc<RowSource> source =
        RowSource::of([](const App& a) { return a.rows; },
                      [](const App&, uint64_t i) { return "r" + std::to_string(i); },
                      [](const App& a, uint64_t i) { return row_of(i, a.row_height); });
    scroller = std::move(scroller).child(el::col()
                                             .key("list")
                                             .w_full()
                                             .growth(GrowthSpec{})
                                             .virtualize(app.estimate)
                                             .virtual_rows(std::move(source)));
  } else {
    El plain = el::col().key("list");
    for (uint64_t i = 0; i < 5; ++i)
      plain = std::move(plain).child(row_of(i, app.row_height).key("r" + std::to_string(i)));
    scroller = std::move(scroller).child(std::move(plain));
  }
  return el::col().key("root").child(el::row().key("title").h(20)).child(std::move(scroller));
}

constexpr const char* kList = "root/scroll/list";

App with_estimate(App app, float estimate) {
  app.estimate = estimate;
  return app;
}

// A runtime whose list takes its rows from a source.
struct Rig {
  explicit Rig(App app, float estimate = 100)
      : rt(with_estimate(std::move(app), estimate), list_view, true, 300, 200, 1) {}

  const Node& node(const std::string& path) const {
    for (const Node& n : rt.nodes) {
      if (n.key_path == path) return n;
    }
    ADD_FAILURE() << "no node " << path;
    return rt.nodes.front();
  }
  // The row indices mounted under the stack, in table order.
  std::vector<uint64_t> mounted() const {
    std::vector<uint64_t> out;
    const std::string prefix = std::string(kList) + "/r";
    for (const Node& n : rt.nodes) {
      if (n.key_path.starts_with(prefix) &&
          n.key_path.find('/', prefix.size()) == std::string::npos)
        out.push_back(std::stoull(n.key_path.substr(prefix.size())));
    }
    return out;
  }
  void scroll_to(double y) {
    scroll::own(rt).scrolls[rt.path_ids.path_ids.at("root/scroll")].offset_y = y;
    frame::own(rt).dirty = true;
  }

  Runtime<App> rt;
  Tx tx;
};

// Every row that intersects [y, y + viewport) when each row is `h` tall and the list starts at
// the top of its viewport.
std::vector<uint64_t> rows_in_view(double y, double viewport, double h, uint64_t count) {
  std::vector<uint64_t> out;
  for (uint64_t i = 0; i < count; ++i) {
    if (i * h < y + viewport && (i + 1) * h > y) out.push_back(i);
  }
  return out;
}

void expect_covers(const std::vector<uint64_t>& mounted, const std::vector<uint64_t>& needed) {
  ASSERT_FALSE(mounted.empty());
  for (size_t i = 1; i < mounted.size(); ++i)
    EXPECT_EQ(mounted[i], mounted[i - 1] + 1) << "mounted rows are one run in row order";
  for (uint64_t r : needed)
    EXPECT_TRUE(std::find(mounted.begin(), mounted.end(), r) != mounted.end()) << "row " << r;
}

TEST(CommitDriver, ViewWithoutVirtualListsTakesOnePass) {
  App app;
  app.virtual_list = false;
  Runtime<App> rt(app, list_view, true, 300, 200, 1);
  rt.commit(Tx{});
  EXPECT_EQ(rt.commit_state.front_passes, 1u);
  EXPECT_EQ(*app.view_calls, 1);
  EXPECT_EQ(rt.nodes.size(), 14u);  // root, title, scroll, list, 5 rows with a child each
  EXPECT_EQ(rt.commit_state.live_nodes, rt.nodes.size());
  EXPECT_EQ(rt.apply_state.commit_count, 1u);
}

TEST(CommitDriver, IdIndexDescribesTheInstalledTable) {
  Rig rig(App{});
  rig.rt.commit(rig.tx);
  rig.scroll_to(300);
  rig.rt.commit(rig.tx);
  ASSERT_EQ(rig.rt.commit_state.id_index.size(), rig.rt.nodes.size());
  for (uint32_t i = 0; i < rig.rt.nodes.size(); ++i)
    EXPECT_EQ(rig.rt.commit_state.id_index.at(rig.rt.nodes[i].id), i) << rig.rt.nodes[i].key_path;
}

TEST(CommitDriver, RepeatsUntilMountedRowsCoverTheViewport) {
  Rig rig(App{});
  rig.rt.commit(rig.tx);
  // The estimate of 100 points mounts a handful of rows that turn out 5 points tall.
  EXPECT_GT(rig.rt.commit_state.front_passes, 1u);
  EXPECT_EQ(*rig.rt.state.view_calls, int(rig.rt.commit_state.front_passes));
  expect_covers(rig.mounted(), rows_in_view(0, 100, 5, 400));

  // Mounted rows sit directly under the stack, each followed by its own child.
  const Node& stack = rig.node(kList);
  const Node& first = rig.node(std::string(kList) + "/r0");
  EXPECT_EQ(first.placed[1], stack.placed[1]);
  EXPECT_EQ(first.placed[3], 5);
}

TEST(CommitDriver, ScrollingMountsTheRowsOfTheNewOffset) {
  Rig rig(App{});
  rig.rt.commit(rig.tx);
  for (double y : {400.0, 1000.0, 1995.0 - 100, 40.0}) {
    rig.scroll_to(y);
    rig.rt.commit(rig.tx);
    const std::vector<uint64_t> mounted = rig.mounted();
    expect_covers(mounted, rows_in_view(y, 100, 5, 400));
    // The unmounted rows above keep their space as the stack's top padding.
    const VirtualList& list = rig.rt.commit_state.virtual_lists.at(kList);
    const Node& stack = rig.node(kList);
    const Node& first = rig.node(std::string(kList) + "/r" + std::to_string(mounted.front()));
    EXPECT_FLOAT_EQ(first.placed[1] - stack.placed[1], list.window_top) << "offset " << y;
    EXPECT_FLOAT_EQ(list.window_top, list.prefix(mounted.front()));
  }
  EXPECT_TRUE(rig.rt.commit_state.unmounted_rows.contains(std::string(kList) + "/r390") ||
              rig.rt.commit_state.unmounted_rows.contains(std::string(kList) + "/r380"));
}

TEST(CommitDriver, ThrownAwayPassLeavesTheRetainedTableWhole) {
  Rig rig(App{});
  rig.rt.commit(rig.tx);
  std::vector<std::pair<std::string, NodeId>> before;
  for (const Node& n : rig.rt.nodes)
    before.emplace_back(n.key_path, n.id);

  // Far away the estimate mounts too few rows again, so the pass repeats.
  rig.scroll_to(1500);
  const uint64_t passes = rig.rt.commit_state.front_passes;
  commit::CommitRecord record = commit::front(rig.rt, commit::measurement(rig.rt), rig.tx, 0,
                                              [&](Cx& cx) { return list_view(rig.rt.state, cx); });
  EXPECT_GT(rig.rt.commit_state.front_passes - passes, 1u);
  // What remains taken is the final pass's own takeover, which apply ends by replacing the
  // table; handing it back leaves the table as it was.
  commit::flatten::restore_taken_paths(rig.rt.nodes, record.nodes, record.matches);
  ASSERT_EQ(rig.rt.nodes.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(rig.rt.nodes[i].key_path, before[i].first);
    EXPECT_EQ(rig.rt.nodes[i].id, before[i].second);
  }
  EXPECT_FALSE(record.nodes.empty());
}

TEST(CommitDriver, RowsThatKeepTheirKeysKeepTheirIds) {
  Rig rig(App{}, 5);
  rig.rt.commit(rig.tx);
  const NodeId r3 = rig.node(std::string(kList) + "/r3").id;
  rig.scroll_to(20);
  rig.rt.commit(rig.tx);
  EXPECT_EQ(rig.node(std::string(kList) + "/r3").id, r3);
  EXPECT_EQ(rig.rt.commit_state.front_passes, 2u) << "a good estimate needs no repeat";
}

const std::vector<std::string> kRepeatedKeys{"x", "x", "x#dup1", "y", "x"};

El duplicate_view(const App& app, Cx&) {
  ++*app.view_calls;
  Rc<RowSource> source = RowSource::of([](const App&) { return uint64_t(kRepeatedKeys.size()); },
                                       [](const App&, uint64_t i) { return kRepeatedKeys[i]; },
                                       [](const App&, uint64_t) { return el::row().h(10); });
  return el::col()
      .key("root")
      .child(el::row().key("a"))
      .child(el::row().key("a"))
      .child(el::col().key("scroll").h(100).scroll().child(el::col()
                                                               .key("list")
                                                               .growth(GrowthSpec{})
                                                               .virtualize(10)
                                                               .virtual_rows(std::move(source))));
}

TEST(CommitDriver, KeyWarningsAreCollectedInsteadOfPrinted) {
  Runtime<App> rt(App{}, duplicate_view, true, 300, 200, 1);
  commit::own(rt).key_warnings.emplace();
  ::testing::internal::CaptureStderr();
  rt.commit(Tx{});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(rt.commit_state.key_warnings->size(), 3u);
  EXPECT_TRUE((*rt.commit_state.key_warnings)[0].starts_with("duplicate sibling key a under root"));
  for (size_t i : {1, 2})
    EXPECT_EQ((*rt.commit_state.key_warnings)[i],
              "duplicate virtual row key x under root/scroll/list; give rows unique keys");
  // A repeat takes the smallest free suffix: "x#dup1" is a row's own key.
  EXPECT_EQ(rt.commit_state.virtual_lists.at(kList).keys,
            (std::vector<std::string>{"x", "x#dup2", "x#dup1", "y", "x#dup3"}));
}

// Rows given as children: the virtual list names their repeated keys, not the sibling check.
El repeated_children_view(const App& app, Cx&) {
  ++*app.view_calls;
  El list = el::col().key("list").growth(GrowthSpec{}).virtualize(10);
  for (const std::string& key : kRepeatedKeys)
    list = std::move(list).child(el::row().key(key).h(10));
  return el::col().key("root").child(
      el::col().key("scroll").h(100).scroll().child(std::move(list)));
}

TEST(CommitDriver, RepeatedChildRowsOfAVirtualStackAreReportedAsRows) {
  Runtime<App> rt(App{}, repeated_children_view, true, 300, 200, 1);
  commit::own(rt).key_warnings.emplace();
  rt.commit(Tx{});
  EXPECT_EQ(*rt.commit_state.key_warnings,
            std::vector<std::string>(
                2, "duplicate virtual row key x under root/scroll/list; give rows unique keys"));
  EXPECT_EQ(rt.commit_state.virtual_lists.at(kList).keys,
            (std::vector<std::string>{"x", "x#dup2", "x#dup1", "y", "x#dup3"}));
}

TEST(CommitDriver, ContentHeightLeavesTheRootAutomatic) {
  App app;
  app.virtual_list = false;
  Runtime<App> rt(app, list_view, true, 300, 200, 1);
  commit::own(rt).content_height = true;
  rt.commit(Tx{});
  EXPECT_EQ(rt.nodes[0].placed[3], 120);  // title 20 and scroller 100
}

El label_view(const App& app, Cx&) {
  ++*app.view_calls;
  return el::col()
      .key("root")
      .child(
          el::row().key("box").w(60).child(el::text("A label far too long for its box").truncate()))
      .child(el::text("short"));
}

TEST(CommitDriver, TextNodesAreLaidOutAndElidedToTheirBoxes) {
  Runtime<App> rt(App{}, label_view, true, 300, 200, 2);
  rt.commit(Tx{});
  const Node& cut = rt.nodes[2];
  const Node& whole = rt.nodes[3];
  ASSERT_TRUE(cut.text && whole.text);
  ASSERT_TRUE(cut.text_layout && whole.text_layout);
  ASSERT_TRUE(cut.elided);
  EXPECT_LE(cut.text_layout->width, 60 * 2 + 0.5f);
  EXPECT_FALSE(whole.elided);
}

struct Misuse {
  const char* name;
  El (*view)(const App&, Cx&);
  const char* message;
};

El virtual_list(El list) {
  return std::move(list).key("list").virtualize(10);
}
Rc<RowSource> one_row() {
  return RowSource::of([](const App&) { return uint64_t(1); },
                       [](const App&, uint64_t) { return std::string("k"); },
                       [](const App&, uint64_t) { return el::row(); });
}
El no_growth(const App&, Cx&) {
  return el::col().key("root").child(
      el::col().key("scroll").scroll().child(virtual_list(el::col())));
}
El not_in_viewport(const App&, Cx&) {
  return el::col().key("root").child(
      el::col().key("plain").child(virtual_list(el::col().growth(GrowthSpec{}))));
}
El percent_padding(const App&, Cx&) {
  El list = virtual_list(el::col().growth(GrowthSpec{}));
  list.style.set_padding_all(layout::engine::LengthPercentage::percent(0.1f));
  return el::col().key("root").child(el::col().key("scroll").scroll().child(std::move(list)));
}
El source_with_children(const App&, Cx&) {
  return el::col().key("root").child(el::col().key("scroll").scroll().child(
      virtual_list(el::col().growth(GrowthSpec{}).child(el::row().key("a")))
          .virtual_rows(one_row())));
}
El unkeyed_rows(const App&, Cx&) {
  return el::col().key("root").child(el::col().key("scroll").scroll().child(
      virtual_list(el::col().growth(GrowthSpec{}).child(el::row()))));
}

// A label bound to a live text, changed into what live text may not be.
El live_label(void (*change)(El&)) {
  El label = el::text("ready");
  label.text_mut().live = std::make_shared<const live::LiveText>(live::LiveText::make("ready"));
  change(label);
  return el::col().key("root").child(std::move(label));
}
El live_wrapping(const App&, Cx&) {
  return live_label([](El& e) { e.text_mut().wrap = true; });
}
El live_truncating(const App&, Cx&) {
  return live_label([](El& e) { e.text_mut().truncate = true; });
}
El live_with_spans(const App&, Cx&) {
  return live_label([](El& e) {
    text::Span bold;
    bold.end = 2;
    e.text_mut().spans.push_back(bold);
  });
}
El live_revealing(const App&, Cx&) {
  return live_label([](El& e) { e.text_mut().reveal = 0; });
}
El live_concealed(const App&, Cx&) {
  return live_label([](El& e) { e.text_mut().concealed = true; });
}
El live_input(const App&, Cx&) {
  return live_label([](El& e) { e.input = std::make_unique<InputSpec>(); });
}
El live_fading(const App&, Cx&) {
  return live_label([](El& e) { e.text_mut().truncate_fade = true; });
}

TEST(CommitDriverDeathTest, LiveTextMustBePlainSingleLineText) {
  const struct {
    const char* name;
    El (*view)(const App&, Cx&);
  } cases[] = {
      {"wraps", live_wrapping},    {"truncates", live_truncating}, {"has spans", live_with_spans},
      {"reveals", live_revealing}, {"concealed", live_concealed},  {"an input", live_input},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(
        {
          Runtime<App> rt(App{}, c.view, true, 300, 200, 1);
          rt.commit(Tx{});
        },
        ::testing::HasSubstr(
            "live_text requires plain single-line text; use truncate_fade for overflow"));
  }
  Runtime<App> rt(App{}, live_fading, true, 300, 200, 1);
  rt.commit(Tx{});
  EXPECT_TRUE(rt.nodes.back().text_layout) << "a fading live text is plain enough";
}

TEST(CommitDriverDeathTest, ViewLanguageMisuseStops) {
  const Misuse cases[] = {
      {"no growth", no_growth,
       "`.virtualize(..)` at root/scroll/list needs `.growth(GrowthSpec)` on the same element"},
      {"not in viewport", not_in_viewport,
       "virtual stack must be the direct child of a scroll viewport"},
      {"percent padding", percent_padding, "virtual stack padding must be in points"},
      {"source and children", source_with_children,
       "`.virtual_rows(..)` at root/scroll/list builds its own rows; it takes no children"},
      {"unkeyed rows", unkeyed_rows, "virtual rows require stable keys"},
  };
  for (const Misuse& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(
        {
          Runtime<App> rt(App{}, c.view, true, 300, 200, 1);
          rt.commit(Tx{});
        },
        ::testing::HasSubstr(c.message));
  }
}

// What a view saw of the thread's blending and scroll-bar style while it was built.
struct Seen {
  std::vector<bool> blending;
  std::vector<std::optional<scroll_bars::Style>> bars;
};

TEST(CommitDriver, ViewsAreBuiltUnderTheWindowsBlendingAndScrollBars) {
  auto seen = std::make_shared<Seen>();
  struct Probe {
    std::shared_ptr<Seen> seen;
  };
  Runtime<Probe> rt(
      Probe{seen},
      [](const Probe& p, Cx&) {
        p.seen->blending.push_back(theme::blends_srgb());
        p.seen->bars.push_back(scroll_bars::current());
        return el::col().key("root");
      },
      true, 100, 100, 1);
  const bool outside = theme::blends_srgb();
  const auto outside_bars = scroll_bars::current();
  for (const bool srgb : {!outside, outside}) {
    paint::own(rt).srgb_blending = srgb;
    host::own(rt).scroll_bar_style = {!srgb, true, scroll_bars::Show::Always};
    frame::own(rt).dirty = true;
    rt.commit(Tx{});
  }
  EXPECT_EQ(seen->blending, (std::vector<bool>{!outside, outside}));
  EXPECT_EQ(seen->bars, (std::vector<std::optional<scroll_bars::Style>>{
                            scroll_bars::Style{outside, true, scroll_bars::Show::Always},
                            scroll_bars::Style{!outside, true, scroll_bars::Show::Always}}));
  // Restored once the commit is done.
  EXPECT_EQ(theme::blends_srgb(), outside);
  EXPECT_EQ(scroll_bars::current(), outside_bars);
}

TEST(CommitDriver, AJumpKeepsRunningMotionOnCourseForItsApplyOnly) {
  Runtime<App> rt(App{.virtual_list = false}, list_view, true, 200, 150, 1);
  rt.commit(Tx{});
  Tx jump;
  jump.jump = true;
  frame::own(rt).dirty = true;
  rt.commit(jump);
  EXPECT_FALSE(rt.apply_state.keep_on_course);
}

}  // namespace
}  // namespace commit_driver_test
}  // namespace quon::runtime
