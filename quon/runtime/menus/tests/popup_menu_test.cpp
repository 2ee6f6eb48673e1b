// The pop-up menu model: validation, finding items, the JSON form (read back by jq) and where
// a presentation opens.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "quon/runtime/menus/popup_menu.h"
#include "quon/runtime/menus/tests/jq.h"

namespace quon::runtime::menus {
namespace {

Item item(std::string id) {
  return Item{.id = id, .title = "T " + id};
}

// a, then a submenu with b and c, then d.
PopupMenu nested() {
  PopupMenu sub;
  sub.item(item("b")).item(item("c"));
  PopupMenu m;
  m.item(item("a")).item(Submenu{"More", std::make_shared<const PopupMenu>(sub)}).item(item("d"));
  return m;
}

TEST(PopupMenuModel, ValidationWalksTheSubmenusDepthFirst) {
  struct Case {
    const char* name;
    PopupMenu menu;
    std::optional<std::string> fault;
  };
  PopupMenu dup_in_sub = nested();
  PopupMenu sub;
  sub.item(item("copy"));
  dup_in_sub.item(item("copy")).item(Submenu{"S", std::make_shared<const PopupMenu>(sub)});
  const Case cases[] = {
      {"nested, distinct", nested(), std::nullopt},
      {"a duplicate inside a submenu", dup_in_sub, "duplicate item id \"copy\""},
      {"an empty id", PopupMenu{}.item(Separator{}).item(item("")), "an item has an empty id"},
      {"an id of spaces", PopupMenu{}.item(item("  ")).item(Separator{}).item(Separator{}),
       std::nullopt},
      {"the first fault wins", PopupMenu{}.item(item("x")).item(item("x")).item(item("")),
       "duplicate item id \"x\""},
  };
  for (const Case& c : cases)
    EXPECT_EQ((Request{c.menu, {}, std::nullopt}.validate()), c.fault) << c.name;
}

TEST(PopupMenuModel, FindSearchesEachSubmenuAtItsPlace) {
  const PopupMenu m = nested();
  for (const char* id : {"a", "b", "c", "d"}) {
    const Item* found = m.find(id);
    ASSERT_TRUE(found) << id;
    EXPECT_EQ(found->title, std::string("T ") + id);
  }
  EXPECT_FALSE(m.find("More")) << "a submenu's title is not an item";
  EXPECT_FALSE(m.find(""));
}

using testing::jq;

TEST(PopupMenuModel, TheJsonFormReadsBackWithSortedKeys) {
  PopupMenu m;
  Item copy = item("copy");
  copy.shortcut = *element::Shortcut::from_str("cmd+shift+c");
  copy.symbol = "doc.on.doc";
  copy.checked = true;
  Item quoted = item("say \"hi\"");
  quoted.enabled = false;
  PopupMenu sub;
  sub.item(quoted);
  m.item(copy).item(Separator{}).item(Submenu{"More", std::make_shared<const PopupMenu>(sub)});
  m.selected = "copy";
  const std::string json = m.to_json();
  EXPECT_EQ(jq(json, "."), json + "\n");
  EXPECT_EQ(jq(json, ".items | length"), "3\n");
  EXPECT_EQ(jq(json, ".items[0]"),
            "{\"checked\":true,\"enabled\":true,\"id\":\"copy\",\"keyEquivalent\":\"⇧⌘C\","
            "\"symbol\":\"doc.on.doc\",\"title\":\"T copy\"}\n");
  EXPECT_EQ(jq(json, ".items[1]"), "{\"separator\":true}\n");
  EXPECT_EQ(
      jq(json,
         ".items[2].submenu, .items[2].menu.items[0].id, (.items[2].menu | has(\"selected\"))"),
      "\"More\"\n\"say \\\"hi\\\"\"\nfalse\n");
  EXPECT_EQ(jq(json, ".selected"), "\"copy\"\n");
}

TEST(PopupMenuModel, WhereAPresentationOpens) {
  struct Case {
    const char* name;
    std::optional<std::string> selected;
    PopupAnchor anchor;
    std::optional<std::string> selected_id;
    float y, min_width;
  };
  // The anchor rectangle: (10, 20), 80 × 30.
  const Case cases[] = {
      {"a top-level item over the anchor", "d", PopupAnchor::from("k"), "d", 20, 80},
      {"an item inside a submenu", "b", PopupAnchor::from("k"), std::nullopt, 50, 80},
      {"an unknown id", "zz", PopupAnchor::from("k"), std::nullopt, 50, 80},
      {"a point anchor", std::nullopt, PopupAnchor::point(10, 20), std::nullopt, 50, 0},
  };
  for (const Case& c : cases) {
    PopupMenu m = nested();
    m.selected = c.selected;
    const Show s = Show::make(m, 10, 20, 80, 30, c.anchor);
    EXPECT_EQ(s.selected_id, c.selected_id) << c.name;
    EXPECT_EQ(s.x, 10) << c.name;
    EXPECT_EQ(s.y, c.y) << c.name;
    EXPECT_EQ(s.min_width, c.min_width) << c.name;
  }
}

}  // namespace
}  // namespace quon::runtime::menus
