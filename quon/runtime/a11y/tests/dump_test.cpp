// The JSON dump of tree updates: hand-made updates for each rule (the root, names, states, the
// tenth rounding, accumulated translations, scroll values, ranges, text runs), checked through
// jq, and a sample window's full update against a committed golden (VORLANE_UPDATE_GOLDENS=1
// rewrites it).
#include "quon/runtime/a11y/dump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "quon/element/text_builders.h"
#include "quon/runtime/a11y/a11y.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/menus/tests/jq.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/scroll/scroll_state.h"

namespace quon::runtime::a11y {
namespace dump_test {
namespace {

using menus::testing::jq;
using os::ax::Node;
using os::ax::Role;

Node node(Role role, std::vector<uint64_t> children = {}) {
  Node n;
  n.role = role;
  n.children = std::move(children);
  return n;
}

os::ax::TreeUpdate update(std::vector<std::pair<uint64_t, Node>> nodes, uint64_t focus = 1) {
  os::ax::TreeUpdate u;
  u.nodes = std::move(nodes);
  u.focus = focus;
  return u;
}

// The dump through jq: the filter's compact output, keys sorted.
std::string read(const os::ax::TreeUpdate& u, const std::string& filter, bool runs = false) {
  return jq(dump::json(u, runs), filter);
}

TEST(A11yDump, TheRootIsTheTreesElseTheFirstNodeAndAMissingOneIsNull) {
  os::ax::TreeUpdate missing = update({{5, node(Role::Window)}});
  missing.tree = os::ax::TreeInfo{1, "Quon", "0.0.1"};
  EXPECT_EQ(dump::json(missing, false), "null");
  EXPECT_EQ(dump::json(update({}), false), "null");
  EXPECT_EQ(read(update({{5, node(Role::Window, {6})}, {6, node(Role::Button)}}), "."),
            "{\"children\":[{\"role\":\"button\"}],\"role\":\"window\"}\n");
  // A later node with the same id replaces the earlier one.
  Node late = node(Role::Label);
  late.value = "later";
  Node early = node(Role::Label);
  early.value = "early";
  EXPECT_EQ(
      read(update({{1, node(Role::Window, {2})}, {2, early}, {2, late}}), ".children[0].name"),
      "\"later\"\n");
}

TEST(A11yDump, KeysComeInByteOrderAsJqSortsThem) {
  Node b = node(Role::CheckBox);
  b.label = "Opt";
  b.author_id = "opt";
  b.description = "d";
  b.placeholder = "p";
  b.keyboard_shortcut = "⌘O";
  b.url = "https://x";
  b.value = "v";
  b.level = 0;
  b.position_in_set = 1;
  b.set_size = 3;
  b.numeric_value = 1;
  b.scroll_y = 2;
  b.sort_direction = os::ax::SortDirection::Descending;
  b.text_selection = os::ax::TextSelection{{(7u << 16) | 1, 2}, {(7u << 16) | 2, 0}};
  b.toggled = os::ax::Toggled::Mixed;
  b.bounds = os::ax::Rect{0, 0, 1, 1};
  b.add_action(os::ax::Action::Click);
  b.active_descendant = 1;
  const std::string text = dump::json(update({{1, node(Role::Window, {2})}, {2, b}}), false);
  EXPECT_EQ(text + "\n", jq(text, "."));
  EXPECT_EQ(jq(text, ".children[0] | [.level, .position, .setSize, .selection, .sort]"),
            "[1,2,3,[1,2,2,0],\"descending\"]\n");
  EXPECT_EQ(jq(text, ".children[0].activeDescendant"), "null\n") << "the root has no key";
}

TEST(A11yDump, NamesComeFromTheLabelContentsOrALabelsValue) {
  Node send = node(Role::Label);
  send.value = "Send";
  Node arrow = node(Role::Image);
  arrow.label = "arrow";
  Node ignored = node(Role::Button);
  ignored.label = "inner";
  Node labelled = node(Role::Link, {3});
  labelled.label = "Own";
  Node plain_label = node(Role::Label);
  plain_label.value = "Only a value";
  const os::ax::TreeUpdate u = update({
      {1, node(Role::Window, {2, 6, 7, 8})},
      {2, node(Role::Button, {3, 4, 5})},
      {3, send},
      {4, node(Role::GenericContainer, {9})},
      {9, arrow},
      {5, ignored},
      {6, labelled},
      {7, plain_label},
      {8, node(Role::Group, {3})},
  });
  EXPECT_EQ(read(u, "[.children[] | .name]"), "[\"Send arrow\",\"Own\",\"Only a value\",null]\n");
  EXPECT_EQ(read(u, ".children[2] | has(\"value\")"), "false\n");
  EXPECT_EQ(read(u, ".children[1].children[0] | [.name, has(\"value\")]"), "[\"Send\",false]\n");
}

TEST(A11yDump, BoundsAreTenthsWithOnlyTranslationsAccumulated) {
  Node root = node(Role::Window, {2, 3, 4});
  root.transform = os::ax::Affine{2, 0, 0, 2, 0, 0};  // the pixel scale: ignored at the top
  const auto box = [](double x, double y, double w, double h) {
    Node n = node(Role::Button);
    n.bounds = os::ax::Rect{x, y, x + w, y + h};
    return n;
  };
  Node outer = box(0, 0, 50, 50);
  outer.role = Role::ScrollView;
  outer.children = {5};
  outer.transform = os::ax::Affine{1, 0, 0, 1, 100, 0};
  Node inner = box(10, 10, 5, 5);
  inner.children = {6};
  inner.transform = os::ax::Affine{3, 0, 0, 3, 5, 5};  // the linear part is not applied
  const os::ax::TreeUpdate u = update({
      {1, root},
      {2, box(1, 2, 10.04, 3)},
      {3, box(0.05, -0.05, 10.06, 0.15)},
      {4, outer},
      {5, inner},
      {6, box(1, 1, 1, 1)},
  });
  EXPECT_EQ(read(u, "[.children[0].bounds, .children[1].bounds]"),
            "[[1,2,10,3],[0.1,-0.1,10.1,0.2]]\n");
  EXPECT_EQ(
      read(u, ".children[2] | [.bounds, .children[0].bounds, .children[0].children[0].bounds]"),
      "[[100,0,50,50],[115,15,5,5],[106,6,1,1]]\n");
}

TEST(A11yDump, StatesActionsScrollAndRange) {
  Node all = node(Role::CheckBox);
  all.disabled = all.read_only = all.invalid = all.modal = all.clips_children = true;
  all.toggled = os::ax::Toggled::True;
  all.expanded = false;
  all.selected = true;
  all.live = os::ax::Live::Assertive;
  for (auto a :
       {os::ax::Action::SetScrollOffset, os::ax::Action::Click, os::ax::Action::Blur,
        os::ax::Action::ShowContextMenu, os::ax::Action::ScrollIntoView, os::ax::Action::ScrollUp})
    all.add_action(a);
  Node scrolled = node(Role::ScrollView);
  scrolled.scroll_y = 12.26;
  scrolled.scroll_y_max = 300.04;
  scrolled.numeric_value = 3;
  scrolled.max_numeric_value = std::nan("");
  scrolled.numeric_value_step = 0.5;
  Node off = node(Role::CheckBox);
  off.toggled = os::ax::Toggled::False;
  off.expanded = true;
  off.selected = false;
  off.live = os::ax::Live::Polite;
  Node root = node(Role::Window, {2, 3, 4});
  const os::ax::TreeUpdate u = update({{1, root}, {2, all}, {3, scrolled}, {4, off}}, 2);
  EXPECT_EQ(read(u, ".children[0].states"),
            "[\"focused\",\"disabled\",\"read-only\",\"invalid\",\"modal\",\"checked\","
            "\"collapsed\",\"selected\",\"live-assertive\",\"clips\"]\n");
  EXPECT_EQ(read(u, ".children[2].states"),
            "[\"unchecked\",\"expanded\",\"unselected\",\"live-polite\"]\n");
  EXPECT_EQ(
      read(u, ".children[0].actions"),
      "[\"click\",\"context-menu\",\"scroll-into-view\",\"scroll-up\",\"set-scroll-offset\"]\n");
  EXPECT_EQ(read(u, ".children[1] | [.scroll, .range, has(\"states\"), has(\"actions\")]"),
            "[[0,12.3,300],[3,null,null,0.5],false,false]\n");
  // The top node is never marked focused, even when it is the focus.
  EXPECT_EQ(read(update({{1, root}, {2, all}}, 1), "has(\"states\")"), "false\n");
}

TEST(A11yDump, TextRunsAppearOnlyWhenAskedFor) {
  Node run = node(Role::TextRun);
  run.character_lengths = {1, 1, 2};
  Node label = node(Role::Label, {3});
  label.value = "abé";
  const os::ax::TreeUpdate u = update({{1, node(Role::Window, {2})}, {2, label}, {3, run}});
  EXPECT_EQ(read(u, ".children[0] | has(\"children\")"), "false\n");
  EXPECT_EQ(dump::json(u, false).find("chars"), std::string::npos);
  EXPECT_EQ(read(u, ".children[0].children[0] | [.role, .chars]", true), "[\"text-run\",3]\n");
}

// A window with a button named by its contents, widths that round either way to a tenth and
// two nested scroll views, both scrolled.
struct Sample {};

El sample_view(const Sample&, Cx&) {
  El send = el::row()
                .key("send")
                .w(80)
                .h(24)
                .on_press([](Sample&, Tx&) {})
                .child(el::text("Send").key("send-text"))
                .child(el::row().key("arrow").a11y_role("image").label("arrow").w(12).h(12));
  El inner = el::col().key("inner").w(160).h(60).scroll();
  for (int i = 0; i < 4; ++i)
    inner = std::move(inner).child(
        el::text("Item " + std::to_string(i)).key("i" + std::to_string(i)).h(30));
  El outer = el::col()
                 .key("outer")
                 .w(200)
                 .h(120)
                 .scroll()
                 .child(el::col().key("pad").h(40))
                 .child(std::move(inner));
  outer = std::move(outer).child(el::col().key("tail").w(10).h(200));
  return el::col()
      .key("root")
      .w_full()
      .h_full()
      .child(std::move(send))
      .child(el::text("Caption").key("caption"))
      .child(el::row().key("narrow").w(10.04f).h(8).label("Narrow").on_press([](Sample&, Tx&) {}))
      .child(el::row().key("wide").w(10.06f).h(8).label("Wide").on_press([](Sample&, Tx&) {}))
      .child(std::move(outer));
}

TEST(A11yDump, ASampleWindowsFullUpdateMatchesTheGolden) {
  Runtime<Sample> rt(Sample{}, sample_view, true, 320, 400, 2);
  frame::run(rt, 0.016, 0);
  for (auto& [id, state] : scroll::own(rt).scrolls) {
    state.offset_y = 20;
    state.painted_y = 20;
  }
  const std::string dumped = dump::json(full_update(rt, "Amostra"), false);
  const std::string printed = jq(dumped, ".");
  const std::string golden =
      std::string(VORLANE_SOURCE_DIR) + "/quon/runtime/a11y/tests/goldens/sample_window_dump.json";
  if (const char* e = std::getenv("VORLANE_UPDATE_GOLDENS"); e && std::string(e) == "1")
    std::ofstream(golden) << printed;
  std::ifstream in(golden);
  ASSERT_TRUE(in) << "missing golden " << golden;
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(printed, jq(want.str(), "."));
  EXPECT_EQ(dumped.find("text-run"), std::string::npos);
  EXPECT_EQ(jq(dumped, ".. | objects | select(.key == \"send\") | .name"), "\"Send arrow\"\n");
  EXPECT_EQ(jq(dumped, ".. | objects | select(.key == \"caption\") | [.name, has(\"value\")]"),
            "[\"Caption\",false]\n");
  EXPECT_EQ(
      jq(dumped, "[.. | objects | select(.key == \"narrow\" or .key == \"wide\") | .bounds[2]]"),
      "[10,10.1]\n");
}

}  // namespace
}  // namespace dump_test
}  // namespace quon::runtime::a11y
