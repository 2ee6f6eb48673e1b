// A sample window's full accessibility update against committed goldens, one node per line with
// its keys sorted by jq (VORLANE_UPDATE_GOLDENS=1 rewrites them): buttons and a default button,
// a secure and a plain field with a composition, a scroll container scrolled by (0, 120), a
// list with a selection group, a wrapped text with links, a tooltip, and the same window with a
// modal pop-up open, which leaves only the path to the pop-up and the pop-up's subtree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "base/escape.h"
#include "quon/element/text_builders.h"
#include "quon/runtime/a11y/a11y.h"
#include "quon/runtime/a11y/roles.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/menus/tests/jq.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/testing/text_link.h"

namespace quon::runtime::a11y {
namespace sample_window_test {
namespace {

struct Sample {
  bool popup = false;
};

El sample_view(const Sample& s, Cx&) {
  El save = el::row().key("save").w(80).h(24).label("Salvar").on_press([](Sample&, Tx&) {});
  El ok = el::row().key("ok").w(80).h(24).label("OK").on_press([](Sample&, Tx&) {});
  ok.focus_mut().is_default = true;
  ok.focus_mut().focusable = true;

  edit::TextEdit secret("s3cr3t-value");
  secret.set_secure(true);
  edit::TextEdit plain("ola");
  plain.caret = plain.anchor = 3;
  plain.preedit = edit::Preedit{"ka", std::nullopt};
  El fields =
      el::col()
          .key("fields")
          .child(
              el::text_input(secret, text::Font{}).key("pw").size(160, 20).placeholder("Senha", {}))
          .child(el::text_input(plain, text::Font{}).key("name").size(160, 20));

  El scroller = el::col().key("scroller").w(200).h(60).scroll();
  for (int i = 0; i < 8; ++i)
    scroller = std::move(scroller).child(
        el::text("Linha " + std::to_string(i)).key("r" + std::to_string(i)).h(30));

  El options = el::col().key("options").a11y_role("listbox").selection_group();
  for (int i = 0; i < 3; ++i)
    options = std::move(options).child(el::text("Opcao " + std::to_string(i))
                                           .key("o" + std::to_string(i))
                                           .a11y_role("option")
                                           .selected(i == 1)
                                           .h(20));

  El doc = el::text("Leia o guia completo e depois visite o site oficial para mais detalhes.")
               .key("doc")
               .w(140)
               .wrap()
               .selectable_text();
  for (auto [target, start, end] : {std::tuple{"app://guide", 7u, 11u}, {"docs/site", 39u, 51u}}) {
    text::Link link = testing::text_link(target, start, end);
    doc.text_mut().links.push_back(link);
  }
  doc.text_mut().on_link = element::Fn<void(States, std::string_view, Tx&)>(
      States::call_handler([](Sample&, std::string_view, Tx&) {}));

  El root = el::col()
                .key("root")
                .w_full()
                .h_full()
                .child(el::row().key("bar").child(std::move(save)).child(std::move(ok)))
                .child(std::move(fields))
                .child(std::move(scroller))
                .child(std::move(options))
                .child(std::move(doc));
  if (s.popup)
    root = std::move(root).child(el::col()
                                     .key("popup")
                                     .w(120)
                                     .h(60)
                                     .label("Menu")
                                     .dismiss([](Sample&, Tx&) {}, false)
                                     .child(el::row()
                                                .key("item")
                                                .a11y_role("menuitem")
                                                .label("Abrir")
                                                .w(100)
                                                .h(20)
                                                .on_press([](Sample&, Tx&) {})));
  return root;
}

std::string number(double v) {
  std::ostringstream s;
  s.precision(17);
  s << v;
  return s.str();
}

// One node as a JSON object (keys in any order; jq sorts them).
std::string node_json(uint64_t id, const os::ax::Node& n) {
  std::string o = "{\"id\":" + std::to_string(id) + ",\"role\":\"" + role_name(n.role) + "\"";
  const auto str = [&](const char* k, const std::optional<std::string>& v) {
    if (v) o += std::string(",\"") + k + "\":" + base::quoted_string(*v);
  };
  const auto num = [&](const char* k, const auto& v) {
    if (v) o += std::string(",\"") + k + "\":" + number(double(*v));
  };
  const auto flag = [&](const char* k, bool v) {
    if (v) o += std::string(",\"") + k + "\":true";
  };
  str("label", n.label);
  str("value", n.value);
  str("description", n.description);
  str("author_id", n.author_id);
  str("placeholder", n.placeholder);
  str("keyboard_shortcut", n.keyboard_shortcut);
  str("url", n.url);
  num("active_descendant", n.active_descendant);
  num("numeric_value", n.numeric_value);
  num("scroll_x", n.scroll_x);
  num("scroll_x_max", n.scroll_x_max);
  num("scroll_y", n.scroll_y);
  num("scroll_y_min", n.scroll_y_min);
  num("scroll_y_max", n.scroll_y_max);
  num("level", n.level);
  num("position_in_set", n.position_in_set);
  num("set_size", n.set_size);
  if (n.expanded) o += std::string(",\"expanded\":") + (*n.expanded ? "true" : "false");
  if (n.selected) o += std::string(",\"selected\":") + (*n.selected ? "true" : "false");
  if (n.toggled) o += ",\"toggled\":" + std::to_string(int(*n.toggled));
  if (n.live) o += ",\"live\":" + std::to_string(int(*n.live));
  flag("invalid", n.invalid);
  flag("modal", n.modal);
  flag("read_only", n.read_only);
  flag("disabled", n.disabled);
  flag("clips_children", n.clips_children);
  if (n.transform) {
    o += ",\"transform\":[";
    for (size_t k = 0; k < 6; ++k)
      o += (k ? "," : "") + number((*n.transform)[k]);
    o += "]";
  }
  if (n.bounds)
    o += ",\"bounds\":[" + number(n.bounds->x0) + "," + number(n.bounds->y0) + "," +
         number(n.bounds->x1) + "," + number(n.bounds->y1) + "]";
  if (n.actions) o += ",\"actions\":" + std::to_string(n.actions);
  const auto list = [&](const char* k, const auto& v) {
    if (v.empty()) return;
    o += std::string(",\"") + k + "\":[";
    for (size_t i = 0; i < v.size(); ++i)
      o += (i ? "," : "") + number(double(v[i]));
    o += "]";
  };
  list("character_lengths", n.character_lengths);
  list("word_starts", n.word_starts);
  if (n.text_selection)
    o += ",\"text_selection\":[" + std::to_string(n.text_selection->anchor.node) + "," +
         std::to_string(n.text_selection->anchor.character) + "," +
         std::to_string(n.text_selection->focus.node) + "," +
         std::to_string(n.text_selection->focus.character) + "]";
  list("children", n.children);
  return o + "}";
}

void expect_golden(const os::ax::TreeUpdate& u, const std::string& name) {
  std::string lines;
  for (const auto& [id, node] : u.nodes)
    lines += node_json(id, node) + "\n";
  lines += "{\"focus\":" + std::to_string(u.focus) + ",\"toolkit\":" +
           (u.tree ? base::quoted_string(u.tree->toolkit_name + " " + u.tree->toolkit_version)
                   : std::string("null")) +
           "}\n";
  const std::string printed = menus::testing::jq(lines, ".");
  const std::string golden =
      std::string(VORLANE_SOURCE_DIR) + "/quon/runtime/a11y/tests/goldens/" + name + ".jsonl";
  if (const char* e = std::getenv("VORLANE_UPDATE_GOLDENS"); e && std::string(e) == "1")
    std::ofstream(golden) << printed;
  std::ifstream in(golden);
  ASSERT_TRUE(in) << "missing golden " << golden;
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(printed, menus::testing::jq(want.str(), ".")) << name;
}

TEST(A11ySampleWindow, FullUpdatesMatchTheGoldens) {
  Runtime<Sample> rt(Sample{}, sample_view, true, 480, 400, 2);
  frame::run(rt, 0.016, 0);
  for (auto& [id, state] : scroll::own(rt).scrolls) {
    state.offset_y = 120;
    state.painted_y = 120;
  }
  paint::own(rt).help.shown = paint::ShownHelp{"Salvar o documento", 12, 30, {110, 22}};
  a11y_activated(rt, "Amostra");
  const auto closed = a11y_update(rt);
  ASSERT_TRUE(closed);
  expect_golden(*closed, "sample_window");

  rt.state.popup = true;
  frame::own(rt).dirty = true;
  frame::run(rt, 0.016, 0);
  a11y_activated(rt, "Amostra");
  const auto open = a11y_update(rt);
  ASSERT_TRUE(open);
  expect_golden(*open, "sample_window_modal");
}

}  // namespace
}  // namespace sample_window_test
}  // namespace quon::runtime::a11y
