// The accessibility stage: role choice, the string hash, names from contents, accessible text
// lines against the text system's layout, and the per-frame tree update of a real runtime
// (full tree after activation, nothing for an unchanged frame, only changed nodes after a state
// change, a scroll-only update, a walk for a title change, secrets never exposed).
#include "quon/runtime/a11y/a11y.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "quon/element/text_builders.h"
#include "quon/runtime/a11y/emit.h"
#include "quon/runtime/a11y/node.h"
#include "quon/runtime/a11y/roles.h"
#include "quon/runtime/a11y/text_lines.h"
#include "quon/runtime/a11y/tree_hash.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime::a11y {
namespace a11y_test {
namespace {

using os::ax::Role;

TEST(A11yRoles, MapTakesFieldsFirstThenTheTableThenTheDefaults) {
  const RoleHints none{};
  RoleHints pressable{}, editable{}, secret_field{}, multiline{}, keyed{}, labelled{},
      default_button{}, picture{}, text{}, blank_label{}, modal{}, scrollable{};
  pressable.pressable = true;
  editable.editable = true;
  secret_field.editable = secret_field.secret = true;
  multiline.editable = multiline.multiline = true;
  keyed.keyed = true;
  labelled.labelled = true;
  default_button.pressable = default_button.default_action = true;
  picture.keyed = picture.has_visual_content = true;
  text.has_text = true;
  modal.modal = true;
  scrollable.scrollable = true;
  struct Case {
    const char* role;
    RoleHints hints;
    std::optional<Role> expected;
  } cases[] = {
      {"button", pressable, Role::Button},
      {"button", default_button, Role::DefaultButton},
      {"anything", default_button, Role::Button},  // the default rules never give DefaultButton
      {"Button", none, Role::Group},               // case-sensitive: falls to the defaults
      {"searchbox", editable, Role::SearchInput},
      {"button", secret_field, Role::PasswordInput},
      {"textbox", multiline, Role::MultilineTextInput},
      {"textbox", editable, Role::TextInput},
      {"textbox", none, std::nullopt},
      {"textbox", keyed, Role::Group},
      {"group", none, std::nullopt},
      {"group", blank_label, std::nullopt},
      {"group", keyed, Role::Group},
      {"group", labelled, Role::Group},
      {"group", picture, Role::Image},
      {"group", pressable, Role::Button},
      {"group", modal, Role::Dialog},
      {"group", scrollable, Role::ScrollView},
      {"group", text, Role::Label},
      {"icon", none, std::nullopt},
      {"icon", labelled, Role::Image},
      {"separator", none, std::nullopt},
      {"sidebar-grip", pressable, Role::Splitter},
      {"none", pressable, std::nullopt},
      {"heading", none, Role::Heading},
      {"section-header", none, Role::Heading},
      {"menuitemcheckbox", none, Role::MenuItemCheckBox},
      {"progressbar", none, Role::ProgressIndicator},
      {"option", none, Role::ListBoxOption},
      {"x", none, Role::Group},
      {"a-role-string-longer-than-sixteen", text, Role::Label},
  };
  for (const Case& c : cases)
    EXPECT_EQ(roles::map(c.role, c.hints), c.expected) << c.role;
}

TEST(A11yRoles, RoleNamesAreLowerCaseWithAHyphenBeforeEachCapital) {
  const std::pair<Role, const char*> cases[] = {
      {Role::MultilineTextInput, "multiline-text-input"},
      {Role::Window, "window"},
      {Role::CheckBox, "check-box"},
      {Role::ScrollView, "scroll-view"},
      {Role::TextRun, "text-run"},
  };
  for (const auto& [role, name] : cases)
    EXPECT_EQ(role_name(role), name);
}

// Worked out with Python from the hash's definition (big-integer products, mod 2^64).
TEST(A11yTree, HashStrMatchesTheWorkedValues) {
  EXPECT_EQ(a11y_tree::hash_str(""), 0xc15c636231f9c328ULL);
  EXPECT_EQ(a11y_tree::hash_str("abc"), 0x46984880e1507cc2ULL);
  // Each length path gives a distinct value for distinct texts.
  std::set<uint64_t> seen;
  for (const char* s : {"a", "ab", "abcd", "abcdefgh", "abcdefghijklmnop", "abcdefghijklmnopq",
                        "abcdefghijklmnopqrstuvwxyz0123456789"})
    EXPECT_TRUE(seen.insert(a11y_tree::hash_str(s)).second) << s;
}

TEST(A11yTree, IdsKeepTheLowSixteenBitsForLinesAndLinks) {
  EXPECT_EQ(a11y_tree::node_id(5), 5ULL << 16);
  EXPECT_EQ(a11y_tree::node_id((7ULL << 48) | 5), 5ULL << 16) << "top bits are dropped";
  EXPECT_EQ(a11y_tree::line_id(5, 0), (5ULL << 16) | 1);
  EXPECT_EQ(a11y_tree::line_id(5, 40000), (5ULL << 16) | 32767);
  EXPECT_EQ(a11y_tree::link_id(5, 0), (5ULL << 16) | 32768);
  EXPECT_EQ(a11y_tree::link_id(5, 40000), (5ULL << 16) | 65535);
}

TEST(A11yNames, PushWordsJoinsTrimmedWordsUpToTheCap) {
  std::string name;
  push_words(name, "  hello \n");
  push_words(name, "   ");
  push_words(name, "world");
  EXPECT_EQ(name, "hello world");

  std::string full(399, 'a');
  push_words(full, "\xC3\xA9t\xC3\xA9");  // é does not fit after the space: left out whole
  EXPECT_EQ(full, std::string(399, 'a') + " ");
  std::string capped(398, 'a');
  push_words(capped, "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(capped.size(), 399u) << "a space and no room for two bytes";
  std::string exact(397, 'a');
  push_words(exact, "\xC3\xA9t");
  EXPECT_EQ(exact, std::string(397, 'a') + " \xC3\xA9");
  EXPECT_EQ(exact.size(), NAME_FROM_CONTENTS_CAP);
}

// Lines of the text system's own layout.
class A11yTextLines : public ::testing::Test {
 protected:
  text::TextLayout layout(const std::string& s, float width, float scale) {
    text::Font font;
    font.size = 14;
    std::vector<text::Span> spans;
    const text::SpecText spec{s, spans, &font, false, 0};
    return *ts->layout_for_spec(spec, true, 0, scale, width);
  }
  std::unique_ptr<text::TextSystem> ts = testing::shared_text();
};

TEST_F(A11yTextLines, LengthsCoverEachLineAndPositionsRoundTrip) {
  const std::string s = "The quick brown fox   jumps over the lazy dog, \xC3\xA9t\xC3\xA9 ffi.";
  for (float scale : {1.0f, 2.0f}) {
    const text::TextLayout l = layout(s, 120 * scale, scale);
    const auto lines = a11y_text::lines(l, s, {10, 20}, scale);
    ASSERT_GE(lines.size(), 2u) << "wrapped";
    uint32_t covered = 0;
    for (size_t li = 0; li < lines.size(); ++li) {
      const a11y_text::Line& line = lines[li];
      uint32_t sum = 0;
      for (uint8_t len : line.lengths)
        sum += len;
      EXPECT_EQ(sum, line.end - line.start) << li;
      covered += sum;
      ASSERT_EQ(line.positions.size(), line.lengths.size());
      ASSERT_EQ(line.widths.size(), line.lengths.size());
      for (uint8_t w : line.word_starts) {
        EXPECT_GE(w, 1);
        EXPECT_LT(w, line.lengths.size());
      }
      for (size_t c = 0; c < line.lengths.size(); ++c) {
        const auto b = a11y_text::byte_at(lines, li, c);
        ASSERT_TRUE(b);
        EXPECT_EQ(a11y_text::position(lines, *b), (std::pair{li, c})) << li << " " << c;
      }
    }
    EXPECT_EQ(covered, s.size());
    EXPECT_FLOAT_EQ(lines[0].rect[0], 10 + l.lines[0].x / scale);
    EXPECT_EQ(a11y_text::byte_at(lines, lines.size(), 0), std::nullopt);
    EXPECT_EQ(a11y_text::position(lines, uint32_t(s.size())),
              (std::pair{lines.size() - 1, lines.back().lengths.size()}));
    EXPECT_EQ(a11y_text::position(lines, lines[1].start), (std::pair{size_t(1), size_t(0)}));
  }
}

TEST_F(A11yTextLines, WidthsAreInPointsAndStaleLinesAreDropped) {
  const std::string s = "Wide";
  const text::TextLayout one = layout(s, 1000, 1), two = layout(s, 2000, 2);
  const auto a = a11y_text::lines(one, s, {0, 0}, 1), b = a11y_text::lines(two, s, {0, 0}, 2);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  // The layout at scale 2 has advances of twice the pixels; in points they agree to hinting.
  for (size_t c = 0; c < a[0].widths.size(); ++c)
    EXPECT_NEAR(a[0].widths[c], b[0].widths[c], 0.5f);
  EXPECT_TRUE(a11y_text::lines(one, "Wi", {0, 0}, 1).empty()) << "the layout is older";
  EXPECT_EQ(a11y_text::position({}, 0), std::nullopt);
}

TEST(A11yTextLinesHandMade, GapsGoToTheCharacterBeforeAndBareLinesGetOneCharacter) {
  text::TextLayout l;
  l.runs.push_back({.start = 0, .end = 9});
  // "ab" then three collapsed spaces then "cd": graphemes for a, b, c, d only.
  l.graphemes = {{0, 1, 0, 10, true}, {1, 2, 10, 10}, {5, 6, 20, 10, true}, {6, 7, 30, 10}};
  l.lines.push_back({.start = 0,
                     .end = 7,
                     .item_begin = 0,
                     .item_end = 1,
                     .grapheme_begin = 0,
                     .grapheme_end = 4});
  l.lines.push_back({.start = 7,
                     .end = 9,
                     .item_begin = 1,
                     .item_end = 1,
                     .grapheme_begin = 4,
                     .grapheme_end = 4});
  const auto lines = a11y_text::lines(l, "ab   cdXY", {0, 0}, 2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].lengths, (std::vector<uint8_t>{1, 4, 1, 1}));
  EXPECT_EQ(lines[0].word_starts, (std::vector<uint8_t>{2}));  // never the first character
  EXPECT_EQ(lines[0].positions, (std::vector<float>{0, 5, 10, 15}));
  EXPECT_EQ(lines[1].lengths, (std::vector<uint8_t>{2}));
  EXPECT_EQ(lines[1].widths, (std::vector<float>{0}));
}

// A window of a few controls driven through the runtime's own frame turn.
struct Window {
  std::string cell = "Alpha";
  bool secret_shown = true;
  std::string secret = "hunter2";
};

El window_view(const Window& w, Cx&) {
  El row = el::row().key("row").a11y_role("row").w(300).h(30).child(
      el::text(w.cell).key("cell").a11y_role("cell"));
  El ok = el::row().key("ok").w(80).h(30).label("OK").on_press([](Window&, Tx&) {});
  El list = el::col().key("list").w(300).h(100).scroll();
  for (int i = 0; i < 10; ++i)
    list = std::move(list).child(
        el::text("Item " + std::to_string(i)).key("i" + std::to_string(i)).h(30));
  El root = el::col().key("root").child(std::move(row)).child(std::move(ok)).child(std::move(list));
  if (w.secret_shown) {
    edit::TextEdit field(w.secret);
    field.set_secure(true);
    root = std::move(root).child(
        el::text_input(field, text::Font{}).key("pw").size(120, 20).placeholder("Senha", {}));
    root = std::move(root).child(el::text(w.secret).key("hidden").a11y_secret());
  }
  return root;
}

class A11yUpdate : public ::testing::Test {
 protected:
  A11yUpdate() : rt(Window{}, window_view, true, 400, 300, 2) {}
  void frame() { frame::run(rt, 0.016, 0); }
  void change(auto f) {
    f(rt.state);
    frame::own(rt).dirty = true;
    frame();
  }
  const os::ax::Node* find(const os::ax::TreeUpdate& u, std::string_view author) {
    for (const auto& [id, node] : u.nodes)
      if (node.author_id == author) return &node;
    return nullptr;
  }
  Runtime<Window> rt;
};

TEST_F(A11yUpdate, ActivationSendsEveryNodeThenOnlyWhatChanged) {
  frame();
  EXPECT_EQ(a11y_update(rt), std::nullopt) << "no client yet";
  a11y_activated(rt, "main");
  const auto first = a11y_update(rt);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->tree);
  EXPECT_EQ(*first->tree, (os::ax::TreeInfo{1, "Quon", "0.0.1"}));
  EXPECT_EQ(first->focus, 1u);
  const os::ax::Node* row = find(*first, "row");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->role, Role::Row);
  EXPECT_EQ(row->label, "Alpha") << "named from its cell";
  const os::ax::Node* ok = find(*first, "ok");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->role, Role::Button);
  EXPECT_TRUE(ok->supports(os::ax::Action::Click));
  const os::ax::Node* root = nullptr;
  for (const auto& [id, node] : first->nodes)
    if (id == 1) root = &node;
  ASSERT_TRUE(root);
  EXPECT_EQ(root->label, "main");
  EXPECT_EQ(root->transform, (os::ax::Affine{2, 0, 0, 2, 0, 0}));

  EXPECT_EQ(a11y_update(rt), std::nullopt) << "an unchanged frame sends nothing";
  frame();
  EXPECT_EQ(a11y_update(rt), std::nullopt);

  change([](Window& w) { w.cell = "Beta"; });
  const auto second = a11y_update(rt);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->tree);
  std::set<std::string> authors;
  for (const auto& [id, node] : second->nodes)
    if (node.author_id) authors.insert(*node.author_id);
  EXPECT_TRUE(authors.contains("cell"));
  EXPECT_TRUE(authors.contains("row")) << "named from contents, so resent";
  EXPECT_FALSE(authors.contains("ok"));
  EXPECT_FALSE(authors.contains("i3"));
  EXPECT_EQ(find(*second, "row")->label, "Beta");
}

TEST_F(A11yUpdate, AScrollAloneResendsTheContainerAndATitleChangeWalks) {
  frame();
  a11y_activated(rt, "main");
  const auto first = a11y_update(rt);
  ASSERT_TRUE(first);
  const os::ax::Node* list = find(*first, "list");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->role, Role::ScrollView);
  const os::ax::Node* item = find(*first, "i5");
  ASSERT_TRUE(item);

  uint64_t list_id = 0;
  for (const auto& [id, node] : first->nodes)
    if (node.author_id == "list") list_id = id;
  scroll::ScrollState& s = scroll::own(rt).scrolls.at(list_id >> 16);
  s.offset_y = 120;
  s.painted_y = 120;
  const auto scrolled = a11y_update(rt);
  ASSERT_TRUE(scrolled);
  EXPECT_FALSE(scrolled->tree);
  ASSERT_EQ(scrolled->nodes.size(), 1u) << "only the scroll container";
  const os::ax::Node& moved = scrolled->nodes[0].second;
  EXPECT_EQ(moved.transform, (os::ax::Affine{1, 0, 0, 1, 0, -120}));
  EXPECT_EQ(moved.scroll_y, 120);
  EXPECT_EQ(moved.scroll_x, std::nullopt);
  EXPECT_EQ(moved.bounds->y0, list->bounds->y0 + 120);
  EXPECT_EQ(moved.children, list->children);

  host::own(rt).title.set("Vorlane");
  const auto titled = a11y_update(rt);
  ASSERT_TRUE(titled);
  std::set<uint64_t> ids;
  for (const auto& [id, node] : titled->nodes) {
    ids.insert(id);
    if (id == 1) {
      EXPECT_EQ(node.label, "Vorlane");
    }
  }
  EXPECT_TRUE(ids.contains(1));
  EXPECT_TRUE(ids.contains(list_id)) << "the scroll-only update bumped its hash";
  EXPECT_FALSE(find(*titled, "i5")) << "descendants keep their bounds";
}

TEST_F(A11yUpdate, SecretsNeverReachAnyProperty) {
  std::mt19937 gen(7);
  for (int round = 0; round < 8; ++round) {
    std::string secret;
    for (int k = 0; k < 6 + round; ++k)
      secret.push_back(char('a' + gen() % 26));
    change([&](Window& w) { w.secret = secret; });
    a11y_activated(rt, "main");
    const auto u = a11y_update(rt);
    ASSERT_TRUE(u);
    const os::ax::Node* pw = find(*u, "pw");
    ASSERT_TRUE(pw);
    EXPECT_EQ(pw->role, Role::PasswordInput);
    EXPECT_EQ(pw->placeholder, "Senha");
    for (const auto& [id, node] : u->nodes) {
      for (const auto* p : {&node.label, &node.value, &node.description, &node.placeholder}) {
        if (*p) {
          EXPECT_EQ((*p)->find(secret), std::string::npos) << id;
        }
      }
    }
  }
}

TEST_F(A11yUpdate, AnEmptyWindowAndAForgottenRecordSendNothing) {
  a11y_activated(rt, "main");
  EXPECT_EQ(a11y_update(rt), std::nullopt) << "before the first commit";
  frame();
  EXPECT_TRUE(a11y_update(rt));
  a11y_forget(rt);
  change([](Window& w) { w.cell = "Gamma"; });
  EXPECT_EQ(a11y_update(rt), std::nullopt);
}

}  // namespace
}  // namespace a11y_test
}  // namespace quon::runtime::a11y
