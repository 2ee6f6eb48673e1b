// Keyed rectangles for tools: highlight patterns, the lookup visitor, the point a script aims at
// for a key, and the records of a view with links and named highlights, one text concealed,
// checked against a committed JSON through jq.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/testing/temp_dir.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/commit/text_layout.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/motion/flight.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/selection/keyed.h"
#include "quon/runtime/selection/links.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/testing/fixture.h"
#include "quon/runtime/testing/text_link.h"

namespace quon::runtime {
namespace keyed_test {
namespace {

TEST(SelectsUnder, ANameAloneOrUnderTheLastKeyedSegments) {
  const struct {
    const char *pattern, *path, *name;
    bool selects;
  } cases[] = {
      {"hit", "doc/body/p", "hit", true},
      {"p/hit", "doc/body/p", "hit", true},
      {"body/p/hit", "doc/#0/body/#2/p", "hit", true},  // unkeyed segments are skipped
      {"doc/p/hit", "doc/body/p", "hit", false},        // the segments must be the last ones
      {"q/hit", "doc/body/p", "hit", false},
      {"p/hit", "doc/body/p", "miss", false},
      {"p/hit", "p", "it", false},  // "/" must come right before the name
      {"a/b/p/hit", "b/p", "hit", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(motion::flight::selects_under(c.pattern, c.path, c.name), c.selects)
        << c.pattern << " over " << c.path << " / " << c.name;
}

text::TextHighlight mark(std::optional<std::string> name, uint32_t start, uint32_t end) {
  text::TextHighlight h;
  h.label = std::move(name);
  h.start = start;
  h.end = end;
  h.fill = text::Color{1, 0.9f, 0.2f, 0.5f};
  return h;
}

// A window 400 points wide: a toolbar row with a keyed button, a body with a paragraph holding
// two links and two highlights (one unnamed), and a concealed secret with a link and a
// highlight of its own.
class Keyed : public testing::TableTest {
 protected:
  Keyed() {
    root = add("root");
    rt.nodes[root].key = "root";
    rt.nodes[root].abs = {0, 0, 400, 300};
    const uint32_t bar = child(root, "bar", {0, 0, 400, 40});
    button = child(bar, "save", {10, 8, 90, 32});
    rt.nodes[button].role = "button";
    const uint32_t body = child(root, "body", {0, 40, 400, 300});
    para = text(body, "para", {10, 50, 390, 110}, "Read the guide, then open settings to begin.");
    TextSpec& p = rt.nodes[para].text.make_mut();
    p.links.push_back(link("https://example.invalid/guide", 5, 14, "guide"));
    p.links.push_back(link("app://settings", 26, 34, std::nullopt));
    p.links[1].help = "Opens the settings";
    p.highlights.push_back(mark("hit", 0, 4));
    p.highlights.push_back(mark(std::nullopt, 36, 44));
    secret = text(body, "secret", {10, 120, 390, 150}, "hunter2 is the word");
    TextSpec& s = rt.nodes[secret].text.make_mut();
    s.concealed = true;
    s.links.push_back(link("app://reveal", 0, 7, std::nullopt));
    s.highlights.push_back(mark("pin", 0, 7));
    for (uint32_t i : {para, secret})
      commit::text_layout::lay_out_text(*rt.text, rt.nodes[i], 380, rt.scale);
  }
  uint32_t child(uint32_t parent, std::string key, Box b) {
    const uint32_t i = add(rt.nodes[parent].key_path + "/" + key, parent);
    rt.nodes[i].key = std::move(key);
    rt.nodes[i].abs = b;
    return i;
  }
  uint32_t text(uint32_t parent, std::string key, Box b, std::string content) {
    const uint32_t i = child(parent, std::move(key), b);
    TextSpec& t = rt.nodes[i].text.make_mut();
    t.content = std::move(content);
    t.font.size = 15;
    t.color = {0.1f, 0.1f, 0.1f, 1};
    rt.nodes[i].role = "text";
    return i;
  }
  static text::Link link(std::string target, uint32_t start, uint32_t end,
                         std::optional<std::string> label) {
    text::Link l = testing::text_link(std::move(target), start, end);
    l.label = std::move(label);
    return l;
  }
  // Paints every node where it was laid out.
  void paint() {
    paint::own(rt).presented_rects.clear();
    for (const Node& n : rt.nodes)
      paint::own(rt).presented_rects.push_back(
          {n.abs.x0, n.abs.y0, n.abs.x1 - n.abs.x0, n.abs.y1 - n.abs.y0});
  }
  static std::array<float, 2> centre(const Box& b) {
    return {(b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2};
  }

  uint32_t root = 0, button = 0, para = 0, secret = 0;
};

TEST_F(Keyed, AScriptAimsAtElementsThenLinkTargetsThenNamedHighlights) {
  paint();
  const auto link_box = selection::links::link_boxes(rt, para, rt.nodes[para].abs).at(0).rect;
  const auto mark_box =
      selection::keyed::mark_boxes(rt, rt.nodes, para, rt.nodes[para].abs, 1).at(0).rect;
  using P = std::optional<std::array<float, 2>>;
  const struct {
    const char* key;
    P point;
    const char* what;
  } cases[] = {
      {"save", P{{50, 20}}, "an own key"},
      {"bar/save", P{{50, 20}}, "a two-segment key three levels deep"},
      {"root/bar/save", P{{50, 20}}, "the whole path"},
      {"ar/save", std::nullopt, "a partial segment is no match"},
      {"https://example.invalid/guide", centre(link_box), "a link's target"},
      {"hit", centre(mark_box), "a highlight's bare name"},
      {"para/hit", centre(mark_box), "a highlight under its element's key"},
      {"secret/hit", std::nullopt, "under another element"},
      {"nothing", std::nullopt, "nothing named"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(selection::keyed::rect_of_key(rt, c.key), c.point) << c.what;
  // An element without a painted rectangle gives no point, and the search ends with it.
  paint::own(rt).presented_rects[button] = {0, 0, 0, 0};
  rt.nodes[para].text.make_mut().links[0].target = "save";
  EXPECT_EQ(selection::keyed::rect_of_key(rt, "save"), std::nullopt);
}

TEST_F(Keyed, TheLookupVisitorUnitesTheNamedHighlightsInScope) {
  TextSpec& p = rt.nodes[para].text.make_mut();
  p.highlights.push_back(mark("hit", 15, 20));
  const auto boxes = selection::keyed::mark_boxes(rt, rt.nodes, para, rt.nodes[para].abs, 1);
  selection::keyed::MarkLookup look{rt.nodes, std::nullopt, "para/hit", &rt, {}, {}};
  for (uint32_t i = 0; i < rt.nodes.size(); ++i)
    selection::keyed::match_marks(look, i);
  ASSERT_EQ(look.first, para);
  ASSERT_TRUE(look.rect);
  EXPECT_FLOAT_EQ(look.rect->x0, boxes.front().rect.x0);
  EXPECT_FLOAT_EQ(look.rect->x1, boxes.back().rect.x1);
  // Outside the scope the parent's path does not have, nothing is found.
  selection::keyed::MarkLookup scoped{rt.nodes, "bar", "hit", &rt, {}, {}};
  for (uint32_t i = 0; i < rt.nodes.size(); ++i)
    selection::keyed::match_marks(scoped, i);
  EXPECT_EQ(scoped.first, std::nullopt);
}

std::string jq_sorted(const std::string& path) {
  const std::string command = "jq -S . " + path;
  FILE* f = popen(command.c_str(), "r");
  if (!f) return {};
  std::string out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;)
    out.append(buf, n);
  EXPECT_EQ(pclose(f), 0) << command;
  return out;
}

// The records, canonicalised by jq, against the committed file (VORLANE_UPDATE_GOLDENS=1
// rewrites it). The secret's records carry no text; the focused link is focused with its ring.
TEST_F(Keyed, RecordsOfAViewWithLinksAndHighlights) {
  paint();
  paint::own(rt).presented_rects[secret] = {10, 120, 380, 30};
  input::InputState& in = input::own(rt);
  in.focus = rt.nodes[para].key_path;
  in.focused_link = 1;
  in.focus_visible = true;
  const auto over = selection::links::link_boxes(rt, para, rt.nodes[para].abs).at(0).rect;
  in.pointer.inside = true;
  in.pointer.x = (over.x0 + over.x1) / 2;
  in.pointer.y = (over.y0 + over.y1) / 2;
  in.pointer.hover_key = rt.nodes[para].key_path;

  const std::vector<selection::keyed::ElementInfo> records = selection::keyed::keyed_rects(rt);
  std::vector<std::string> paths;
  for (const selection::keyed::ElementInfo& r : records)
    paths.push_back(r.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"root", "root/bar", "root/bar/save", "root/body",
                                             "root/body/para", "root/body/secret",
                                             "root/body/para#link-0", "root/body/para#link-1",
                                             "root/body/secret#link-0", "root/body/para#mark-0",
                                             "root/body/para#mark-1", "root/body/secret#mark-0"}));

  base::testing::TempDir dir;
  const std::string got = (dir / "records.json").string();
  {
    std::ofstream out(got);
    out << "[";
    for (size_t i = 0; i < records.size(); ++i)
      out << (i ? ",\n" : "\n") << selection::keyed::to_json(records[i]);
    out << "\n]\n";
  }
  const std::string golden =
      std::string(VORLANE_SOURCE_DIR) + "/quon/runtime/selection/tests/goldens/keyed_rects.json";
  if (const char* u = std::getenv("VORLANE_UPDATE_GOLDENS"); u && std::string(u) == "1") {
    std::ofstream(golden) << jq_sorted(got);
  }
  EXPECT_EQ(jq_sorted(got), jq_sorted(golden));
}

// What the element walk hands down: parents come first, so each record names its parent's
// record, sums the scroll offsets above it and takes its ancestors' intent and motion; a
// concealed text gives no text, label or selection; a childless zero-size node drawing
// nothing is empty, one with a fill is not.
TEST_F(Keyed, TheWalkHandsDownScrollIntentAndMotionAndKeepsSecretsOut) {
  const uint32_t body = *rt.nodes[para].parent;
  rt.nodes[secret].cold.make_mut().label = "Password";
  const uint32_t gap = child(root, "gap", {0, 0, 0, 0});
  const uint32_t dot = child(root, "dot", {0, 0, 0, 0});
  rt.nodes[dot].fill = Color{1, 0, 0, 1};
  paint();
  scroll::own(rt).scrolls[rt.nodes[root].id].offset_y = 30;
  scroll::own(rt).scrolls[rt.nodes[body].id].offset_x = 2.5;
  scroll::own(rt).scrolls[rt.nodes[body].id].moving = true;
  commit::LiveBinding scale_binding;
  scale_binding.kind = commit::LiveBinding::kScale;  // no transition: intent 3
  rt.nodes[body].cold.make_mut().bindings.push_back(scale_binding);

  const std::vector<selection::keyed::ElementInfo> records = selection::keyed::element_infos(rt);
  ASSERT_EQ(records.size(), rt.nodes.size());
  const selection::keyed::ElementInfo& p = records[para];
  EXPECT_EQ(p.parent, std::optional<uint32_t>(body));
  EXPECT_EQ(p.scroll, (std::array<float, 2>{2.5f, 30}));
  EXPECT_TRUE(p.scrolling);
  EXPECT_EQ(p.intent, 3u);
  EXPECT_EQ(p.kind, "text");
  EXPECT_EQ(records[body].scroll, (std::array<float, 2>{0, 30}))
      << "its own offset is not above it";
  EXPECT_FALSE(records[body].scrolling);
  EXPECT_EQ(records[root].parent, std::nullopt);

  const selection::keyed::ElementInfo& s = records[secret];
  EXPECT_TRUE(s.secure);
  EXPECT_EQ(s.text, std::nullopt);
  EXPECT_EQ(s.label, std::nullopt);
  EXPECT_TRUE(records[gap].empty);
  EXPECT_FALSE(records[dot].empty);
  // Link and highlight records name their element and carry 4 as their fourth visual value.
  for (const selection::keyed::ElementInfo& r : selection::keyed::keyed_rects(rt)) {
    if (r.path.find('#') == std::string::npos) continue;
    SCOPED_TRACE(r.path);
    ASSERT_TRUE(r.parent);
    EXPECT_EQ(records[*r.parent].path, r.path.substr(0, r.path.find('#')));
    EXPECT_EQ(r.v4, 4);
    if (r.path.starts_with("root/body/secret")) {
      EXPECT_EQ(r.label, std::nullopt);
    }
  }
}

// A growth track short of its target marks what lies below it, not the stack itself; a virtual
// list's container is exempt only while it draws nothing of its own.
TEST_F(Keyed, GrowingAncestorsAndBareVirtualListContainers) {
  const uint32_t body = *rt.nodes[para].parent;
  const uint32_t list = child(root, "list", {0, 0, 100, 100});
  const uint32_t row = child(list, "row", {0, 0, 100, 20});
  commit::own(rt).virtual_lists["root/list"] = element::VirtualList{};
  quon::motion::GrowTrack& track =
      scroll::own(rt)
          .growth.emplace(rt.nodes[body].id, quon::motion::GrowTrack::make(20, 0.1f))
          .first->second;
  paint();
  ASSERT_TRUE(track.settled());
  auto records = selection::keyed::element_infos(rt);
  EXPECT_FALSE(records[para].ancestor_growing) << "a settled track";
  EXPECT_TRUE(records[list].exempt);
  EXPECT_FALSE(records[row].exempt) << "not a list";
  EXPECT_FALSE(records[root].exempt);

  track.retarget(60);
  rt.nodes[list].fill = Color{0.9f, 0.9f, 0.9f, 1};
  records = selection::keyed::element_infos(rt);
  EXPECT_TRUE(records[para].ancestor_growing);
  EXPECT_TRUE(records[secret].ancestor_growing);
  EXPECT_FALSE(records[body].ancestor_growing) << "its own track";
  EXPECT_FALSE(records[button].ancestor_growing);
  EXPECT_FALSE(records[list].exempt) << "it has a fill of its own";
}

}  // namespace
}  // namespace keyed_test
}  // namespace quon::runtime
