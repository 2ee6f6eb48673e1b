// Text leaves take their size from the text system: whole device pixels, at least one line,
// wrapped or clamped to the room offered, and measured again only when their text changes.
#include "quon/runtime/commit/text_measure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "quon/element/text_builders.h"
#include "quon/runtime/commit/flatten.h"
#include "quon/runtime/commit/layout_pass.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/testing/fixture.h"
#include "quon/text/text_hash.h"

namespace quon::runtime::commit {
namespace {

constexpr float kScale = 2;
const std::string kLong = "The quick brown fox jumps over the lazy dog again and again";

class TextMeasureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { text_ = testing::shared_text().release(); }
  static void TearDownTestSuite() {
    delete text_;
    text_ = nullptr;
  }

  LayoutCounts commit(El root) {
    std::vector<Node> fresh;
    flatten::flatten_tree(std::move(root), kScale, table, ids, id_index, fresh, state, &store);
    table = std::move(fresh);
    const LayoutCounts counts = compute_layout(store, table[0].layout_slot, {400, 300, false},
                                               table, table.size(), {text_, kScale});
    SlotId none = kNoSlot;
    store.compact(none, table);
    return counts;
  }
  const Node& at(const std::string& path) const {
    return table[id_index.at(ids.path_ids.at(path))];
  }
  float w(const std::string& path) const { return at(path).placed[2]; }
  float h(const std::string& path) const { return at(path).placed[3]; }

  static text::TextSystem* text_;
  PathIds ids;
  NodeMap<uint32_t> id_index;
  flatten::State state;
  LayoutStore store;
  std::vector<Node> table;
};
text::TextSystem* TextMeasureTest::text_ = nullptr;

// The text in a box of the given width: a row keeps the text's own width, a column stretches
// it to the box.
El in_box(float width, El child, bool stretch = false) {
  El box = stretch ? el::col() : el::row();
  return el::col().key("root").size(400, 300).child(
      std::move(box).key("box").w(width).child(std::move(child).key("t")));
}

TEST_F(TextMeasureTest, OneLineIsWholeDevicePixelsAndAtLeastTheLineHeight) {
  text::Font big;
  big.size = 20;
  text::Font tall;
  tall.line_height = 40;
  struct Case {
    text::Font font;
    float min_height;
  } cases[] = {{text::Font{}, 13 * 1.25f}, {big, 25}, {tall, 40}};
  for (const Case& c : cases) {
    commit(in_box(400, el::text("Hello world").font(c.font)));
    EXPECT_GT(w("root/box/t"), 0);
    EXPECT_LT(w("root/box/t"), 400);
    EXPECT_EQ(std::fmod(w("root/box/t") * kScale, 1.0f), 0) << w("root/box/t");
    EXPECT_GE(h("root/box/t"), c.min_height);
    EXPECT_EQ(std::fmod(h("root/box/t") * kScale, 1.0f), 0);
  }
  EXPECT_EQ(h("root/box/t"), 40);
}

TEST_F(TextMeasureTest, WrappedTextTakesMoreLinesInLessRoom) {
  commit(in_box(400, el::text(kLong)));
  const float one_line = h("root/box/t");
  const float natural = w("root/box/t");
  ASSERT_GT(natural, 120);

  commit(in_box(120, el::text(kLong).wrap(), true));
  EXPECT_LE(w("root/box/t"), 120);
  EXPECT_GE(h("root/box/t"), 3 * one_line - 1);

  // Without wrapping the text keeps one line and overflows; truncated, it keeps the room.
  commit(in_box(120, el::text(kLong)));
  EXPECT_EQ(w("root/box/t"), natural);
  EXPECT_EQ(h("root/box/t"), one_line);
  commit(in_box(120, el::text(kLong).truncate()));
  EXPECT_EQ(w("root/box/t"), 120);
  EXPECT_EQ(h("root/box/t"), one_line);
}

// A list paragraph is measured beside its indent (19 pt at the default 13 pt size), a plain
// one is not; a wrapped list paragraph breaks in the room the indent leaves.
TEST_F(TextMeasureTest, ListParagraphsAreMeasuredWithTheirIndent) {
  const auto listed = [](El t, uint8_t kind) {
    t.text_mut().blocks = {edit::Block{kind, 0}};
    return t;
  };
  commit(in_box(400, el::text("Hold the key")));
  const float plain = w("root/box/t");
  commit(in_box(400, listed(el::text("Hold the key"), 1)));
  EXPECT_NEAR(w("root/box/t"), plain + 19, 1 / kScale);
  commit(in_box(400, listed(el::text("Hold the key"), 0)));
  EXPECT_EQ(w("root/box/t"), plain);

  commit(in_box(120, el::text(kLong).wrap(), true));
  const float unindented = h("root/box/t");
  commit(in_box(120, listed(el::text(kLong).wrap(), 1), true));
  EXPECT_GT(h("root/box/t"), unindented);
}

TEST_F(TextMeasureTest, ChangedTextIsMeasuredAgainAndOnlyItsPath) {
  const auto view = [](const std::string& seventh, float size) {
    El list = el::col().key("root").size(400, 300);
    for (int i = 0; i < 40; ++i) {
      text::Font f;
      if (i == 7) f.size = size;
      El row = el::row().key("r" + std::to_string(i));
      list = std::move(list).child(std::move(row).child(
          el::text(i == 7 ? seventh : "row " + std::to_string(i)).font(f).key("t")));
    }
    return list;
  };
  const LayoutCounts cold = commit(view("short", 13));
  const float before = w("root/r7/t");
  EXPECT_EQ(commit(view("short", 13)).computed, 0u);

  const LayoutCounts longer = commit(view("a much longer row of text", 13));
  EXPECT_GT(w("root/r7/t"), before);
  EXPECT_GT(longer.computed, 0u);
  EXPECT_LT(longer.computed * 5, cold.computed);

  // The same content in a bigger font is measured again too.
  const float small = w("root/r7/t");
  commit(view("a much longer row of text", 26));
  EXPECT_GT(w("root/r7/t"), small * 1.5f);
}

struct Fields {
  std::string secret;
};

El fields_view(const Fields& f, Cx&) {
  edit::TextEdit secret(f.secret);
  secret.secure = true;
  return el::col().key("root").child(
      el::row()
          .key("row")
          .child(el::text("Label").key("label"))
          .child(el::text_input(secret, text::Font{}).key("secret")));
}

const Node& node_at(const Runtime<Fields>& rt, std::string_view path) {
  const auto at = std::ranges::find(rt.nodes, path, &Node::key_path);
  EXPECT_NE(at, rt.nodes.end()) << path;
  return *at;
}

TEST(TextIdentity, PlainTextCachesItsIdentityAtThePixelScaleAndASecretKeepsNone) {
  Runtime<Fields> rt(Fields{}, fields_view, true, 400, 300, kScale);
  rt.commit(Tx{});
  const Node& label = node_at(rt, "root/row/label");
  const TextSpec& t = *label.text;
  EXPECT_EQ(t.hash_cache.present, 1u);
  EXPECT_EQ(t.hash_cache.width, kScale);
  EXPECT_EQ(t.hash_cache.hash,
            text::hash::text_identity(t.content, t.spans, t.font, kScale, t.input_secure, {}));
  EXPECT_NE(rt.layout.slots[label.layout_slot].text_key, 0u);

  const Node& secret = node_at(rt, "root/row/secret");
  EXPECT_EQ(secret.text->hash_cache.present, 0u);
  EXPECT_EQ(secret.text->hash_cache.hash, 0u);
  EXPECT_EQ(rt.layout.slots[secret.layout_slot].text_key, 0u) << "no trace of the secret";
  EXPECT_EQ(secret.placed[2], 0);

  // Its key says nothing, so a secret is measured again at every commit.
  rt.state.secret = "ab";
  frame::own(rt).dirty = true;
  rt.commit(Tx{});
  EXPECT_GT(node_at(rt, "root/row/secret").placed[2], 0);
  EXPECT_EQ(rt.layout.slots[node_at(rt, "root/row/secret").layout_slot].text_key, 0u);
}

}  // namespace
}  // namespace quon::runtime::commit
