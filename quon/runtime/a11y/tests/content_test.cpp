// Node content and the walk over a committed view: names from contents and their skips, labels
// against own text, the tooltip rules, states, actions of disabled nodes and of nodes outside a
// modal pop-up, exposure (anonymous containers, hidden and transparent subtrees, leaving
// subtrees), set sizes from declared positions, and link nodes with the focus on a link.
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "quon/element/row_source.h"
#include "quon/element/text_builders.h"
#include "quon/runtime/a11y/a11y.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/testing/text_link.h"

namespace quon::runtime::a11y {
namespace content_test {
namespace {

using os::ax::Action;
using os::ax::Role;

struct Board {
  bool popup = false;
  bool gone = false;
};

El board_view(const Board& b, Cx&) {
  const auto press = [](Board&, Tx&) {};
  El row = el::row()
               .key("row")
               .a11y_role("row")
               .child(el::text("Nome").key("c1").a11y_role("cell"))
               .child(el::row().key("c2").label("Marcado").child(el::text("nao lido")))
               .child(el::text("oculto").a11y_hidden())
               .child(el::text("transparente").alpha(0))
               .child(el::text("segredo").a11y_secret())
               // An anonymous wrapper is not exposed; its text still names the row.
               .child(el::row().child(el::text("fim")));
  El tip = el::text("Salvar").key("tip").tooltip("Guarda o arquivo");
  El same = el::text("Abrir").key("same").tooltip("Abrir agora");
  El cut =
      el::text("Texto curto").key("cut").tooltip("Texto curto e completo").tooltip_when_cut_off();
  El cut_off = el::text("Um texto longo demais para a caixa")
                   .key("cut-off")
                   .w(60)
                   .single_line()
                   .truncate()
                   .tooltip("O texto inteiro")
                   .tooltip_when_cut_off();
  El labelled = el::text("Visivel").key("labelled").label("Rotulo");
  El blank = el::text("Proprio").key("blank").label("   ");
  El heading = el::text("Titulo").key("h").a11y_role("heading").a11y_level(1);
  El radio = el::row().key("radio").a11y_role("radio").label("A").selected(true).on_press(press);
  El alert = el::text("Erro").key("alert").a11y_role("alert");
  El quiet = el::text("Quieto").key("quiet").a11y_role("status").a11y_live(element::A11yLive::Off);
  element::A11yExtra pos;
  pos.position = std::pair{3u, 7u};
  pos.description = "terceiro";
  El set = el::col().key("set").a11y_role("list").child(
      el::text("Item").key("third").a11y_role("listitem").a11y_extra(pos));
  El linked = el::text("Veja o guia e o site").key("linked").w(300);
  for (auto [target, start, end] :
       {std::tuple{"https://example.org", 7u, 11u}, {"site", 16u, 20u}}) {
    text::Link link = testing::text_link(target, start, end);
    linked.text_mut().links.push_back(link);
  }
  El off = el::row().key("off").label("Desligado").on_press(press).disable(true);
  El root = el::col()
                .key("root")
                .w_full()
                .h_full()
                .child(std::move(row))
                .child(std::move(tip))
                .child(std::move(same))
                .child(std::move(cut))
                .child(std::move(cut_off))
                .child(std::move(labelled))
                .child(std::move(blank))
                .child(std::move(heading))
                .child(std::move(radio))
                .child(std::move(alert))
                .child(std::move(quiet))
                .child(std::move(set))
                .child(std::move(off))
                .child(std::move(linked))
                .child(el::row()
                           .key("hidden-box")
                           .a11y_hidden()
                           .child(el::row().key("inside-hidden").label("x").on_press(press)));
  if (!b.gone) {
    quon::motion::Transition slow;
    slow.exit_duration = 10;
    slow.enter_duration = 0.000001f;
    root = std::move(root).child(el::row().key("leaving").label("Saindo").transition(slow).child(
        el::row().key("leaving-child").label("Filho").on_press(press)));
  }
  if (b.popup)
    root = std::move(root).child(el::col()
                                     .key("popup")
                                     .label("Menu")
                                     .dismiss(press, false)
                                     .child(el::row().key("item").label("Abrir").on_press(press)));
  return root;
}

class A11yContent : public ::testing::Test {
 protected:
  A11yContent() : rt(Board{}, board_view, true, 600, 800, 2) {
    frame();
    a11y_activated(rt, "board");
  }
  void frame() {
    host::invalidate(rt);
    frame::run(rt, 0, 1.0 / 60);
  }
  // The full tree by author id.
  std::map<std::string, os::ax::Node> tree() {
    a11y_activated(rt, "board");
    auto u = a11y_update(rt);
    EXPECT_TRUE(u);
    std::map<std::string, os::ax::Node> out;
    if (!u) return out;
    for (auto& [id, node] : u->nodes)
      if (node.author_id) out[*node.author_id] = node;
    return out;
  }
  Runtime<Board> rt;
};

TEST_F(A11yContent, NamesComeFromLabelsContentsAndOwnText) {
  auto t = tree();
  EXPECT_EQ(t["row"].label, "Nome Marcado fim")
      << "a labelled descendant gives its label only; hidden, transparent and secret give none";
  EXPECT_EQ(t["c1"].label, "Nome") << "a text cell is not bare: its own text names it";
  EXPECT_EQ(t["c1"].role, Role::Cell);
  EXPECT_EQ(t["labelled"].label, "Rotulo");
  EXPECT_EQ(t["labelled"].value, "Visivel") << "a Label keeps its text as value";
  EXPECT_EQ(t["blank"].label, std::nullopt) << "a blank label counts as none";
  EXPECT_EQ(t["blank"].value, "Proprio");
  EXPECT_EQ(t["tip"].description, "Guarda o arquivo") << "a Label's name is its own text";
  EXPECT_EQ(t["same"].description, std::nullopt) << "a tooltip that starts with the name";
  EXPECT_EQ(t["cut"].description, std::nullopt) << "not truncated, so not shown";
  EXPECT_EQ(t["cut-off"].description, "O texto inteiro") << "cut off in its box";
  EXPECT_EQ(t["third"].description, "terceiro");
}

TEST_F(A11yContent, StatesLevelsPositionsAndLiveRegions) {
  auto t = tree();
  EXPECT_EQ(t["h"].role, Role::Heading);
  EXPECT_EQ(t["h"].level, 0u) << "level 1 is exposed as 0";
  EXPECT_EQ(t["radio"].role, Role::RadioButton);
  EXPECT_EQ(t["radio"].toggled, os::ax::Toggled::True) << "selected radio without toggled state";
  EXPECT_EQ(t["alert"].live, os::ax::Live::Assertive);
  EXPECT_EQ(t["quiet"].live, std::nullopt) << "an explicit off";
  EXPECT_EQ(t["third"].position_in_set, 2u);
  EXPECT_EQ(t["set"].set_size, 7u) << "the child declared position 3 of 7";
  EXPECT_TRUE(t["off"].disabled);
  EXPECT_EQ(t["off"].label, "Desligado");
  EXPECT_EQ(t["off"].actions, 0u) << "a disabled node offers no actions";
  EXPECT_TRUE(t["radio"].supports(Action::Click));
}

TEST_F(A11yContent, ExposureFollowsHidingModalScopesAndExits) {
  auto t = tree();
  EXPECT_FALSE(t.contains("hidden-box"));
  EXPECT_FALSE(t.contains("inside-hidden")) << "a hidden node removes its whole subtree";
  ASSERT_TRUE(t.contains("leaving-child"));

  rt.state.gone = true;
  frame();
  auto u = a11y_update(rt);
  ASSERT_TRUE(u) << "the commit changed the tree";
  t = tree();
  EXPECT_FALSE(t.contains("leaving")) << "a leaving node goes at once, before its exit ends";
  EXPECT_FALSE(t.contains("leaving-child"));

  rt.state.popup = true;
  frame();
  t = tree();
  EXPECT_TRUE(t.contains("popup"));
  EXPECT_TRUE(t.contains("item"));
  EXPECT_TRUE(t.contains("root")) << "the path to the pop-up stays";
  EXPECT_FALSE(t.contains("row")) << "everything else leaves the tree";
  EXPECT_EQ(t["root"].actions, 0u);
  EXPECT_TRUE(t["item"].supports(Action::Click));
  EXPECT_TRUE(t["popup"].modal);
  EXPECT_EQ(t["popup"].role, Role::Dialog);
}

TEST_F(A11yContent, AnonymousContainersPassTheirChildrenToTheNearestExposedAncestor) {
  a11y_activated(rt, "board");
  const auto u = a11y_update(rt);
  ASSERT_TRUE(u);
  std::map<uint64_t, const os::ax::Node*> by_id;
  std::map<std::string, uint64_t> ids;
  for (const auto& [id, node] : u->nodes) {
    by_id[id] = &node;
    if (node.author_id) ids[*node.author_id] = id;
  }
  const os::ax::Node& row = *by_id.at(ids.at("row"));
  // c1, c2 and the four unkeyed texts' exposed ones: the texts under the anonymous wrapper
  // hang on the row itself.
  for (uint64_t child : row.children)
    EXPECT_TRUE(by_id.contains(child)) << child;
  EXPECT_EQ(row.children.front(), ids.at("c1"));
  EXPECT_EQ(row.children[1], ids.at("c2"));
  const os::ax::Node& last = *by_id.at(row.children.back());
  EXPECT_EQ(last.value, "fim") << "the wrapper's text attaches to the row";
}

TEST_F(A11yContent, AFocusedLinkTakesTheFocusAndOnlyFullAddressesAreUrls) {
  uint32_t linked = 0;
  for (uint32_t i = 0; i < rt.nodes.size(); ++i)
    if (rt.nodes[i].key == "linked") linked = i;
  input::own(rt).focus = rt.nodes[linked].key_path;
  input::own(rt).focused_link = 1;
  a11y_activated(rt, "board");
  const auto u = a11y_update(rt);
  ASSERT_TRUE(u);
  const uint64_t node = uint64_t(rt.nodes[linked].id) << 16;
  EXPECT_EQ(u->focus, node | 32769) << "the second link's child id";
  std::map<uint64_t, const os::ax::Node*> by_id;
  for (const auto& [id, n] : u->nodes)
    by_id[id] = &n;
  ASSERT_TRUE(by_id.contains(node | 32768));
  ASSERT_TRUE(by_id.contains(node | 32769));
  EXPECT_EQ(by_id[node | 32768]->url, "https://example.org");
  EXPECT_EQ(by_id[node | 32768]->label, "guia");
  EXPECT_EQ(by_id[node | 32769]->url, std::nullopt) << "no \"://\": only the author id";
  EXPECT_EQ(by_id[node | 32769]->author_id, "site");
  EXPECT_EQ(by_id[node]->children, (std::vector<uint64_t>{node | 32768, node | 32769}));
}

struct Feed {
  uint64_t rows = 100;
};

El feed_view(const Feed&, Cx&) {
  return el::col().key("scroll").h(100).w(200).scroll().child(
      el::col()
          .key("feed")
          .a11y_role("list")
          .w_full()
          .growth(GrowthSpec{})
          .virtualize(20)
          .virtual_rows(RowSource::of(
              [](const Feed& f) { return f.rows; },
              [](const Feed&, uint64_t i) { return "r" + std::to_string(i); },
              [](const Feed&, uint64_t i) {
                return el::text("Linha " + std::to_string(i)).a11y_role("listitem").h(20);
              })));
}

TEST(A11yVirtualList, TheListCountsEveryRowAndEachMountedRowKnowsItsIndex) {
  Runtime<Feed> rt(Feed{}, feed_view, true, 240, 220, 1);
  host::invalidate(rt);
  frame::run(rt, 0, 1.0 / 60);
  a11y_activated(rt, "feed");
  const auto u = a11y_update(rt);
  ASSERT_TRUE(u);
  size_t rows = 0;
  for (const auto& [id, node] : u->nodes) {
    if (node.author_id == "feed") {
      EXPECT_EQ(node.set_size, 100u) << "rows not mounted included";
    }
    if (node.role != Role::ListItem) continue;
    ++rows;
    ASSERT_TRUE(node.author_id && node.position_in_set);
    EXPECT_EQ("r" + std::to_string(*node.position_in_set), *node.author_id);
  }
  EXPECT_GT(rows, 0u);
  EXPECT_LT(rows, 100u) << "only the rows near the viewport are mounted";
}

}  // namespace
}  // namespace content_test
}  // namespace quon::runtime::a11y
