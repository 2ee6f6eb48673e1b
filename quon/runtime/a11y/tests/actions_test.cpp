// Assistive actions on a real runtime: which requests are queued and which refused, the runtime
// action each becomes, and what the next turn does with it (a press, a step, a selection, a
// secondary press at the element's lower left corner); the stepper count's rounding, bounds
// and saturation; a form whose field is bound only by its editor accessor and whose slider
// steps only through its focus part, as the dump shows them and as Tab and the actions reach
// them.
#include <gtest/gtest.h>

#include <limits>

#include "quon/element/text_builders.h"
#include "quon/runtime/a11y/a11y.h"
#include "quon/runtime/a11y/dump.h"
#include "quon/runtime/a11y/tree_hash.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/input/action.h"
#include "quon/runtime/input/entries.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/menus/tests/jq.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/testing/fixture.h"
#include "quon/runtime/testing/handler.h"
#include "quon/runtime/testing/text_link.h"

namespace quon::runtime::a11y {
namespace actions_test {
namespace {

using os::ax::Action;
using os::ax::ActionRequest;

struct Ui {
  int presses = 0;
  std::vector<int32_t> steps;
  edit::TextEdit field{"hello world"};
  std::optional<element::PointerEvent> secondary;
  std::vector<std::string> links;
  bool modal = false;
};

using runtime::testing::handler;

El view(const Ui& u, Cx&) {
  El ok = el::row().key("ok").w(80).h(30).label("OK").on_press([](Ui& u, Tx&) { ++u.presses; });
  ok.handlers_mut().on_secondary_press = el::handler_set::PointerAction(
      handler([](Ui& u, const element::PointerEvent& e, Tx&) { u.secondary = e; }));
  El off = el::row().key("off").w(80).h(30).label("Off").disable(true).on_press(
      [](Ui& u, Tx&) { ++u.presses; });
  El slider = el::row().key("slider").w(100).h(20).label("Volume").a11y_role("slider");
  slider = std::move(slider).on_step([](Ui& u, int32_t n, Tx&) { u.steps.push_back(n); });
  element::A11yExtra extra;
  extra.range = element::A11yRange{5, 10, 0, 1};  // bounds given high first
  slider = std::move(slider).a11y_extra(extra);
  El shut = el::row().key("shut").w(80).h(20).label("More").a11y_expanded(false).on_press(
      [](Ui& u, Tx&) { ++u.presses; });
  El plain = el::row().key("plain").w(80).h(20).label("Plain").on_press([](Ui&, Tx&) {});
  El field = el::text_input(u.field, text::Font{}).key("field").size(200, 24).single_line();
  field.input->handlers.binding = element::Fn<edit::TextEdit&(States)>(
      handler([](Ui& u) -> edit::TextEdit& { return u.field; }));
  El list = el::col().key("list").w(100).h(50).scroll().child(el::col().size(100, 400));
  El doc = el::text("Read the guide now").key("doc").w(300);
  text::Link link = testing::text_link("app://guide", 9, 14);
  doc.text_mut().links.push_back(link);
  doc.text_mut().on_link = element::Fn<void(States, std::string_view, Tx&)>(
      handler([](Ui& u, std::string_view target, Tx&) { u.links.emplace_back(target); }));
  El root = el::col()
                .key("root")
                .w_full()
                .h_full()
                .child(std::move(ok))
                .child(std::move(off))
                .child(el::text("Just text").key("label"))
                .child(std::move(slider))
                .child(std::move(shut))
                .child(std::move(plain))
                .child(std::move(field))
                .child(std::move(list))
                .child(std::move(doc));
  if (u.modal)
    root =
        std::move(root).child(el::col()
                                  .key("popup")
                                  .w(120)
                                  .h(60)
                                  .dismiss([](Ui&, Tx&) {}, false)
                                  .child(el::row().key("item").w(100).h(20).label("Open").on_press(
                                      [](Ui& u, Tx&) { ++u.presses; })));
  return root;
}

class A11yActions : public ::testing::Test {
 protected:
  A11yActions() : rt(testing::shared_text(), Ui{}, view, true, 400, 400, 2) { frame(); }
  void frame() { frame::run(rt, 0, 0.016); }
  uint32_t index(std::string_view key) const {
    for (uint32_t i = 0; i < rt.nodes.size(); ++i)
      if (rt.nodes[i].key == key) return i;
    ADD_FAILURE() << "no " << key;
    return 0;
  }
  uint64_t id(std::string_view key) const { return a11y_tree::node_id(rt.nodes[index(key)].id); }
  // Applies the request; the queued action when one was queued.
  std::optional<input::Action> apply(ActionRequest request) {
    input::own(rt).actions.entries.clear();
    if (!apply_a11y_action(rt, request)) {
      EXPECT_TRUE(rt.input_state.actions.empty()) << "a refusal queues nothing";
      return std::nullopt;
    }
    EXPECT_EQ(rt.input_state.actions.size(), 1u);
    return rt.input_state.actions.entries.back().action;
  }
  Runtime<Ui> rt;
};

using Kind = input::A11yRequest::Kind;
using input::ActionKind;

TEST_F(A11yActions, EachRequestIsQueuedAsItsRuntimeActionOrRefused) {
  const uint64_t link = a11y_tree::link_id(rt.nodes[index("doc")].id, 0);
  const uint64_t line = a11y_tree::line_id(rt.nodes[index("slider")].id, 0);
  struct Case {
    const char* what;
    ActionRequest request;
    std::optional<ActionKind> kind;  // none: refused
    std::optional<Kind> a11y = std::nullopt;
  } cases[] = {
      {"the root", {Action::Click, kRootNode, {}}, std::nullopt},
      {"no such element", {Action::Click, uint64_t(9999) << 16, {}}, std::nullopt},
      {"button click", {Action::Click, id("ok"), {}}, ActionKind::Press},
      {"button without a focus part", {Action::Focus, id("ok"), {}}, std::nullopt},
      {"plain text click", {Action::Click, id("label"), {}}, std::nullopt},
      {"disabled click", {Action::Click, id("off"), {}}, std::nullopt},
      {"disabled context menu", {Action::ShowContextMenu, id("off"), {}}, std::nullopt},
      {"expand a collapsed one", {Action::Expand, id("shut"), {}}, ActionKind::Press},
      {"collapse a collapsed one", {Action::Collapse, id("shut"), {}}, std::nullopt},
      {"collapse without a state", {Action::Collapse, id("plain"), {}}, std::nullopt},
      {"expand without a state", {Action::Expand, id("plain"), {}}, std::nullopt},
      {"increment", {Action::Increment, id("slider"), {}}, ActionKind::A11y, Kind::Step},
      {"a text line is the element", {Action::Decrement, line, {}}, ActionKind::A11y, Kind::Step},
      {"no step handler", {Action::Increment, id("ok"), {}}, std::nullopt},
      {"set value 7.4", {Action::SetValue, id("slider"), 7.4}, ActionKind::A11y, Kind::Step},
      {"set value 5.4 is no step", {Action::SetValue, id("slider"), 5.4}, std::nullopt},
      {"set value without a number",
       {Action::SetValue, id("slider"), std::string("7")},
       std::nullopt},
      {"field click focuses", {Action::Click, id("field"), {}}, ActionKind::A11y, Kind::Focus},
      {"field focus", {Action::Focus, id("field"), {}}, ActionKind::A11y, Kind::Focus},
      {"field set value",
       {Action::SetValue, id("field"), std::string("new")},
       ActionKind::A11y,
       Kind::SetValue},
      {"field set value, a number", {Action::SetValue, id("field"), 3.0}, std::nullopt},
      {"replace selected text",
       {Action::ReplaceSelectedText, id("field"), std::string("x")},
       ActionKind::A11y,
       Kind::ReplaceText},
      {"replace without text", {Action::ReplaceSelectedText, id("field"), {}}, std::nullopt},
      {"replace on a button",
       {Action::ReplaceSelectedText, id("ok"), std::string("x")},
       std::nullopt},
      {"scroll down", {Action::ScrollDown, id("list"), {}}, ActionKind::A11y, Kind::ScrollBy},
      {"scroll a button", {Action::ScrollDown, id("ok"), {}}, std::nullopt},
      {"scroll offset",
       {Action::SetScrollOffset, id("list"), os::ax::ScrollOffset{0, 40}},
       ActionKind::A11y,
       Kind::ScrollTo},
      {"scroll offset without a point", {Action::SetScrollOffset, id("list"), 4.0}, std::nullopt},
      {"reveal", {Action::ScrollIntoView, id("ok"), {}}, ActionKind::A11y, Kind::ScrollIntoView},
      {"context menu", {Action::ShowContextMenu, id("ok"), {}}, ActionKind::SecondaryPress},
      {"context menu without a handler", {Action::ShowContextMenu, id("plain"), {}}, std::nullopt},
      {"blur", {Action::Blur, id("field"), {}}, std::nullopt},
      {"show tooltip", {Action::ShowTooltip, id("ok"), {}}, std::nullopt},
      {"scroll to point", {Action::ScrollToPoint, id("list"), {}}, std::nullopt},
      {"link click", {Action::Click, link, {}}, ActionKind::Link},
      {"link context menu", {Action::ShowContextMenu, link, {}}, ActionKind::LinkSecondary},
      {"link reveal", {Action::ScrollIntoView, link, {}}, ActionKind::A11y, Kind::ScrollIntoView},
      {"link expand", {Action::Expand, link, {}}, std::nullopt},
      {"link of a missing link", {Action::ShowContextMenu, link + 1, {}}, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<input::Action> a = apply(c.request);
    ASSERT_EQ(a.has_value(), c.kind.has_value()) << c.what;
    if (!a) continue;
    EXPECT_EQ(input::kind_of(*a), *c.kind) << c.what;
    if (c.a11y) {
      EXPECT_EQ(std::get<input::act::A11y>(*a).request.kind, *c.a11y) << c.what;
    }
    EXPECT_NE(input::key_of(*a), nullptr) << c.what;
  }
}

TEST_F(A11yActions, PayloadsShapeTheQueuedAction) {
  const auto request_of = [&](ActionRequest r) {
    const auto a = apply(std::move(r));
    return a ? std::get<input::act::A11y>(*a).request : input::A11yRequest{};
  };
  // A scroll moves by a page unless the unit is one item.
  const auto page = request_of({Action::ScrollDown, id("list"), {}});
  EXPECT_EQ(std::tuple(page.dx, page.dy, page.flag), std::tuple(0, 1, uint8_t(1)));
  const auto item = request_of({Action::ScrollLeft, id("list"), os::ax::ScrollUnit::Item});
  EXPECT_EQ(std::tuple(item.dx, item.dy, item.flag), std::tuple(-1, 0, uint8_t(0)));
  const auto by_page = request_of({Action::ScrollUp, id("list"), os::ax::ScrollUnit::Page});
  EXPECT_EQ(std::tuple(by_page.dx, by_page.dy, by_page.flag), std::tuple(0, -1, uint8_t(1)));
  EXPECT_EQ(request_of({Action::SetValue, id("slider"), 7.4}).amount, 2);
  EXPECT_EQ(request_of({Action::SetValue, id("slider"), -3.0}).amount, -5) << "clamped to 0";
  EXPECT_EQ(request_of({Action::Decrement, id("slider"), {}}).amount, -1);
  const auto offset =
      request_of({Action::SetScrollOffset, id("list"), os::ax::ScrollOffset{1.5, 40.25}});
  EXPECT_EQ(std::pair(offset.x, offset.y), std::pair(1.5f, 40.25f));
  const auto link = apply({Action::Click, a11y_tree::link_id(rt.nodes[index("doc")].id, 0), {}});
  ASSERT_TRUE(link);
  EXPECT_EQ(std::get<input::act::Link>(*link).index, 0u);
}

// The queued actions run in the next turn as the element's own input would.
TEST_F(A11yActions, TheNextTurnRunsWhatWasQueued) {
  ASSERT_TRUE(apply_a11y_action(rt, {Action::Click, id("ok"), {}}));
  ASSERT_TRUE(apply_a11y_action(rt, {Action::SetValue, id("slider"), 7.4}));
  ASSERT_TRUE(apply_a11y_action(rt, {Action::Increment, id("slider"), {}}));
  ASSERT_TRUE(apply_a11y_action(rt, {Action::ShowContextMenu, id("ok"), {}}));
  ASSERT_TRUE(
      apply_a11y_action(rt, {Action::Click, a11y_tree::link_id(rt.nodes[index("doc")].id, 0), {}}));
  frame();
  EXPECT_EQ(rt.state.presses, 1);
  EXPECT_EQ(rt.state.steps, (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(rt.state.links, (std::vector<std::string>{"app://guide"}));
  // The secondary press lands on the element's left and bottom edges.
  const Node& ok = rt.nodes[index("ok")];
  ASSERT_TRUE(rt.state.secondary);
  EXPECT_EQ(*rt.state.secondary,
            (element::PointerEvent{0, ok.placed[3], ok.placed[0], ok.placed[1] + ok.placed[3]}));

  // A selection by text-line positions becomes byte offsets of the field's text.
  const NodeId field = rt.nodes[index("field")].id;
  const os::ax::TextSelection selection{{a11y_tree::line_id(field, 0), 1},
                                        {a11y_tree::line_id(field, 0), 5}};
  ASSERT_TRUE(apply_a11y_action(rt, {Action::SetTextSelection, id("field"), selection}));
  frame();
  EXPECT_EQ(std::pair(rt.state.field.anchor, rt.state.field.caret),
            std::pair(size_t(1), size_t(5)));
  ASSERT_TRUE(apply_a11y_action(rt, {Action::ReplaceSelectedText, id("field"), std::string("EY")}));
  frame();
  EXPECT_EQ(rt.state.field.text, "hEY world");

  // Ends on another element's lines, on the element itself or past the text do not resolve.
  const NodeId other = rt.nodes[index("doc")].id;
  for (const os::ax::TextSelection& bad : {
           os::ax::TextSelection{{a11y_tree::line_id(other, 0), 0},
                                 {a11y_tree::line_id(field, 0), 2}},
           os::ax::TextSelection{{a11y_tree::node_id(field), 0}, {a11y_tree::line_id(field, 0), 2}},
           os::ax::TextSelection{{a11y_tree::line_id(field, 3), 0},
                                 {a11y_tree::line_id(field, 0), 2}},
       })
    EXPECT_FALSE(apply_a11y_action(rt, {Action::SetTextSelection, id("field"), bad}));
}

TEST_F(A11yActions, AModalScopeRefusesWhatLiesOutsideIt) {
  rt.state.modal = true;
  frame::own(rt).dirty = true;
  frame();
  EXPECT_FALSE(apply_a11y_action(rt, {Action::Click, id("ok"), {}}));
  EXPECT_TRUE(apply_a11y_action(rt, {Action::Click, id("item"), {}}));
  frame();
  EXPECT_EQ(rt.state.presses, 1);
}

// A form as the application builds it: the word field is bound only through its editor
// accessor, the level slider steps only through its focus part's step handler.
struct Form {
  edit::TextEdit word;
  double level = 3;
  std::vector<int32_t> steps;
};

El form_view(const Form& f, Cx&) {
  El word = el::text_input(f.word, text::Font{})
                .key("word")
                .size(200, 24)
                .single_line()
                .label("Palavra")
                .placeholder("silva", {});
  word.input->handlers.binding = element::Fn<edit::TextEdit&(States)>(
      handler([](Form& f) -> edit::TextEdit& { return f.word; }));
  element::A11yExtra range;
  range.range = element::A11yRange{f.level, 0, 10, 1};
  El level = el::row()
                 .key("level")
                 .w(100)
                 .h(20)
                 .label("Level")
                 .a11y_role("slider")
                 .focusable(true)
                 .a11y_extra(range)
                 .on_step([](Form& f, int32_t n, Tx&) {
                   f.steps.push_back(n);
                   f.level += n;
                 });
  return el::col()
      .key("form")
      .w_full()
      .h_full()
      .child(
          el::row().key("go").w(80).h(20).label("Go").focusable(true).on_press([](Form&, Tx&) {}))
      .child(std::move(word))
      .child(std::move(level));
}

class A11yForm : public ::testing::Test {
 protected:
  A11yForm() : rt(testing::shared_text(), Form{}, form_view, true, 400, 300, 2) {
    frame();
    a11y_activated(rt, "Form");
  }
  void frame() { frame::run(rt, 0, 0.016); }
  // The named element of the next tree update, through the JSON dump.
  std::string dumped(std::string_view key, std::string_view fields) {
    const std::optional<os::ax::TreeUpdate> u = a11y_update(rt);
    if (!u) return "no update";
    return menus::testing::jq(dump::json(*u, false), "[.. | objects | select(.key == \"" +
                                                         std::string(key) + "\") | " +
                                                         std::string(fields) + "]");
  }
  uint64_t id(std::string_view key) const {
    for (const Node& n : rt.nodes)
      if (n.key == key) return a11y_tree::node_id(n.id);
    ADD_FAILURE() << "no " << key;
    return 0;
  }
  std::optional<std::string> tab() {
    input::push_key_event(rt, element::KeyEvent::named(element::Key::Kind::Tab));
    frame();
    return rt.input_state.focus;
  }
  Runtime<Form> rt;
};

TEST_F(A11yForm, AFieldBoundByItsEditorAccessorIsAnEditableTabStop) {
  EXPECT_EQ(dumped("word", "{actions, name, placeholder, role, states}"),
            "[{\"actions\":[\"click\",\"focus\",\"set-value\",\"replace-selected-text\","
            "\"set-text-selection\"],\"name\":\"Palavra\",\"placeholder\":\"silva\","
            "\"role\":\"text-input\",\"states\":null}]\n");

  // Without full keyboard access Tab keeps to inputs; with it, the field is one stop of all.
  EXPECT_EQ(tab(), "form/word");
  input::own(rt).keys.full_keyboard_access[0] = true;
  EXPECT_EQ(tab(), "form/level");
  EXPECT_EQ(tab(), "form/go");
  EXPECT_EQ(tab(), "form/word");

  // The text actions edit the application's own edit model.
  ASSERT_TRUE(apply_a11y_action(rt, {Action::SetValue, id("word"), std::string("silva")}));
  frame();
  ASSERT_TRUE(
      apply_a11y_action(rt, {Action::ReplaceSelectedText, id("word"), std::string("-lima")}));
  frame();
  EXPECT_EQ(rt.state.word.text, "silva-lima");
  EXPECT_EQ(rt.input_state.focus, "form/word") << "an edit focuses the field";
}

TEST_F(A11yForm, TabLeavesAFieldTheApplicationFocusedForGood) {
  rt.state.word.focused = true;
  frame::own(rt).dirty = true;
  frame();
  ASSERT_EQ(rt.input_state.focus, "form/word");
  input::own(rt).keys.full_keyboard_access[0] = true;
  EXPECT_EQ(tab(), "form/level");
  EXPECT_FALSE(rt.state.word.focused) << "the application's edit hears of it";
  frame::own(rt).dirty = true;
  frame();
  EXPECT_EQ(rt.input_state.focus, "form/level") << "a rebuild does not take focus back";
  EXPECT_EQ(tab(), "form/go");
  EXPECT_EQ(tab(), "form/word");
  EXPECT_TRUE(rt.state.word.focused);
}

TEST_F(A11yForm, ASliderSteppedByItsFocusPartOffersItsStepsToAssistiveClients) {
  EXPECT_EQ(dumped("level", "{actions, range}"),
            "[{\"actions\":[\"focus\",\"increment\",\"decrement\",\"set-value\"],"
            "\"range\":[3,0,10,1]}]\n");
  ASSERT_TRUE(apply_a11y_action(rt, {Action::Increment, id("level"), {}}));
  ASSERT_TRUE(apply_a11y_action(rt, {Action::Decrement, id("level"), {}}));
  ASSERT_TRUE(apply_a11y_action(rt, {Action::SetValue, id("level"), 7.0}));
  frame();
  EXPECT_EQ(rt.state.steps, (std::vector<int32_t>{1, -1, 4}));
  EXPECT_EQ(rt.state.level, 7);
  EXPECT_EQ(dumped("level", ".range[0]"), "[7]\n");
}

TEST(A11yStepper, CountsRoundHalfAwayFromZeroWithinEitherBoundOrder) {
  using R = element::A11yRange;
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  struct Case {
    R range;
    double wanted;
    std::optional<int32_t> count;
  } cases[] = {
      {{5, 10, 0, 1}, 7.4, 2},
      {{5, 0, 10, 1}, 7.4, 2},
      {{5, 10, 0, 1}, 5.4, 0},
      {{0, 0, 10, 1}, 2.5, 3},
      {{5, 0, 10, 1}, 2.5, -3},
      {{5, 0, 10, 1}, 100, 5},
      {{5, 0, 10, 1}, -100, -5},
      {{0, 0, 10, 0.5}, 1.3, 3},
      {{0, -1e12, 1e12, 1e-3}, 1e12, kMax},
      {{0, -1e12, 1e12, 1e-3}, -1e12, kMin},
      {{5, 0, 10, std::nullopt}, 7, std::nullopt},
      {{5, 0, 10, 0}, 7, std::nullopt},
      {{5, 0, 10, -1}, 7, std::nullopt},
      {{5, 0, 10, 1}, std::nan(""), std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(stepper_index(c.range, c.wanted), c.count)
        << c.range.value << " [" << c.range.min << ", " << c.range.max << "] " << c.wanted;
}

}  // namespace
}  // namespace actions_test
}  // namespace quon::runtime::a11y
