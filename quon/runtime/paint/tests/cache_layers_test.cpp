// Cache layers through the walk: keys that change exactly when something painted inside
// changes, the 4096 px limit, empty layers, and secret text kept out of every cache.
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <random>

#include "quon/media/image_atlas.h"
#include "quon/runtime/commit/text_layout.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/paint/blend.h"
#include "quon/runtime/paint/build.h"
#include "quon/runtime/paint/cache_layers.h"
#include "quon/runtime/paint/pack.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/print.h"
#include "quon/runtime/paint/tests/fill_build.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime::paint {
namespace {

// One described node of a random subtree: parent index (or -1), rectangle, fill, text.
struct Spec {
  int parent = -1;
  quon::motion::Rect rect;
  Color fill;
  std::string text;
};

struct Window {
  Core rt{testing::shared_text(), true, 800, 600, 2};

  explicit Window(const std::vector<Spec>& specs, std::array<float, 2> shift = {}) {
    for (size_t i = 0; i < specs.size(); ++i) {
      const Spec& s = specs[i];
      Node n;
      n.key_path = "n" + std::to_string(i);
      n.id = i + 1;
      if (s.parent >= 0) n.parent = uint32_t(s.parent);
      quon::motion::Rect r = s.rect;
      if (s.parent < 0) r.x += shift[0], r.y += shift[1];
      n.abs = {r.x, r.y, r.x + r.w, r.y + r.h};
      n.fill = s.fill;
      n.cache_root = s.parent < 0;
      if (!s.text.empty()) {
        TextSpec& t = n.text.make_mut();
        t.content = s.text;
        t.color = {1, 1, 1, 1};
      }
      rt.nodes.push_back(std::move(n));
      if (!s.text.empty()) {
        commit::text_layout::lay_out_text(*rt.text, rt.nodes.back(), r.w, rt.scale);
      }
      quon::motion::InsertSpec in;
      if (s.parent >= 0) in.parent = uint64_t(s.parent) + 1;
      in.rect = r;
      rt.scene.insert_delayed(i + 1, in, false, 0);
    }
  }
  // Paints a frame; the root's content key, or 0 when it was not recorded as a cached layer.
  uint64_t paint() {
    rt.scene.present();
    FillBuild b(rt);
    b.run();
    EXPECT_EQ(validate(rt.paint_state.paint), std::vector<std::string>{});
    for (const Instance& in : rt.paint_state.paint) {
      if (in.kind() == kLayerBegin && in.params[3] == 1) {
        uint64_t key = 0;
        for (int k = 0; k < 4; ++k)
          key |= uint64_t(in.uv[k]) << (16 * k);
        const auto e = rt.paint_state.node_caches.find(1);
        EXPECT_NE(e, rt.paint_state.node_caches.end());
        if (e != rt.paint_state.node_caches.end()) {
          EXPECT_EQ(e->second.key, key);
        }
        return key;
      }
    }
    return 0;
  }
};

std::vector<Spec> random_subtree(std::mt19937& g) {
  std::uniform_int_distribution<int> count(1, 7), pos(0, 60), size(4, 50), shade(1, 9);
  std::vector<Spec> out;
  out.push_back({-1, {40, 40, 300, 200}, {0.1f, 0.1f, 0.1f, 1}, ""});
  const int n = count(g);
  for (int i = 0; i < n; ++i) {
    Spec s;
    s.parent = std::uniform_int_distribution<int>(0, int(out.size()) - 1)(g);
    s.rect = {float(pos(g)), float(pos(g)), float(size(g)), float(size(g))};
    s.fill = {shade(g) / 10.0f, shade(g) / 10.0f, 0.5f, 1};
    if (i % 3 == 2) s.text = "row " + std::to_string(i);
    out.push_back(s);
  }
  return out;
}

TEST(CacheLayers, KeysFollowExactlyWhatIsPaintedInside) {
  std::mt19937 g(33);
  for (int round = 0; round < 40; ++round) {
    const auto specs = random_subtree(g);
    Window w(specs);
    const uint64_t key = w.paint();
    ASSERT_NE(key, 0u) << round;
    EXPECT_EQ(w.paint(), key) << "unchanged, round " << round;
    const std::array<float, 2> shift{float(std::uniform_int_distribution<int>(-30, 30)(g)),
                                     float(std::uniform_int_distribution<int>(-30, 30)(g))};
    EXPECT_EQ(Window(specs, shift).paint(), key) << "moved whole, round " << round;

    auto recoloured = specs;
    const size_t k = std::uniform_int_distribution<size_t>(0, specs.size() - 1)(g);
    recoloured[k].fill.g += 0.05f;
    EXPECT_NE(Window(recoloured).paint(), key) << "recoloured node " << k << ", round " << round;
    auto resized = specs;
    resized[k].rect.w += 1;
    EXPECT_NE(Window(resized).paint(), key) << "resized node " << k << ", round " << round;
    if (specs.size() > 1) {
      auto nudged = specs;
      nudged[specs.size() - 1].rect.x += 0.5f;  // one device pixel, inside the layer
      EXPECT_NE(Window(nudged).paint(), key) << "moved child, round " << round;
    }
  }
}

TEST(CacheLayers, TheSizeLimitIs4096DevicePixels) {
  EXPECT_TRUE(cache_layer::fits({0, 0, 4096, 4096}));
  EXPECT_FALSE(cache_layer::fits({0, 0, 4096.2f, 10}));
  EXPECT_FALSE(cache_layer::fits({0, 0, 10, 4097}));
  // A fill grows its bounds by one pixel on every side: 4094 px of fill records 4096.
  for (const auto& [width, cached] : {std::pair{2047.0f, true}, std::pair{2047.5f, false}}) {
    Window w({{-1, {0, 0, width, 100}, {1, 1, 1, 1}, ""}});
    const uint64_t key = w.paint();
    EXPECT_EQ(key != 0, cached) << width;
    EXPECT_EQ(w.rt.paint_state.node_caches.contains(1), cached) << width;
    if (!cached) {
      EXPECT_EQ(w.rt.paint_state.paint.size(),
                1u);  // an ordinary layer around one record folds away
    }
  }
}

TEST(CacheLayers, AnEmptyLayerVanishesWithItsEntry) {
  Window w({{-1, {10, 10, 100, 100}, {0, 0, 0, 0}, ""}});
  paint::own(w.rt).node_caches[1] = NodeCache{};
  paint::own(w.rt).retained_layers[1] = 5;
  EXPECT_EQ(w.paint(), 0u);
  EXPECT_TRUE(w.rt.paint_state.paint.empty());
  EXPECT_FALSE(w.rt.paint_state.node_caches.contains(1));
  EXPECT_FALSE(w.rt.paint_state.retained_layers.contains(1));
}

TEST(CacheLayers, SecretTextStaysOutOfEveryCache) {
  for (const bool concealed : {false, true}) {
    Window w({{-1, {10, 10, 300, 60}, {0.1f, 0.1f, 0.1f, 1}, ""},
              {0, {10, 10, 200, 30}, {0, 0, 0, 0}, "hunter2"}});
    Node& field = w.rt.nodes[1];
    if (concealed) {
      TextSpec& t = field.text.make_mut();
      t.concealed = true;
      t.conceal();
      commit::text_layout::lay_out_text(*w.rt.text, field, 200, w.rt.scale);
    }
    const uint64_t serial = field.text_layout->serial;
    const uint64_t key = w.paint();
    EXPECT_EQ(key != 0, !concealed);
    EXPECT_EQ(w.rt.paint_state.node_caches.contains(1), !concealed);
    EXPECT_EQ(w.rt.text->caches_glyphs_of(serial), !concealed);
    EXPECT_GT(w.rt.paint_state.painted_glyphs, 0u);
  }
}

TEST(CacheLayers, ASecureFieldsCaretIsNeverReported) {
  for (const bool secure : {false, true}) {
    Window w({{-1, {10, 10, 300, 60}, {0.1f, 0.1f, 0.1f, 1}, ""},
              {0, {10, 10, 200, 30}, {0, 0, 0, 0}, "hunter2"}});
    Node& field = w.rt.nodes[1];
    InputSpec& in = field.input.emplace();
    in.edit = edit::TextEdit("hunter2");
    in.edit.focused = true;
    in.edit.secure = secure;
    in.single_line = 1;
    w.paint();
    EXPECT_EQ(w.rt.paint_state.input_rect.has_value(), !secure);
    EXPECT_FALSE(w.rt.paint_state.node_caches.contains(1));  // a field with a caret is never cached
    // Its caret is still drawn, last inside the single-line field's layer.
    ASSERT_GE(w.rt.paint_state.paint.size(), 2u);
    EXPECT_EQ(w.rt.paint_state.paint.back().kind(), kLayerEnd);
    EXPECT_EQ(w.rt.paint_state.paint[w.rt.paint_state.paint.size() - 2].kind(), kRoundedRect);
  }
}

// An atlas that puts every image at the same texels, as a freed place taken by a new image is.
struct OneSlotAtlas : media::ImageAtlas {
  std::optional<media::Placement> place_inline(const media::ImageEntry&, float, float) override {
    ++placed;
    return media::Placement{{8, 8, 16, 16}, 0, false};
  }
  void end_frame() override {}
  int placed = 0;
};

TEST(CacheLayers, KeysFollowTheInlineImagesShownNotOnlyWhereTheyAre) {
  Window w({{-1, {10, 10, 300, 60}, {0.1f, 0.1f, 0.1f, 1}, ""},
            {0, {10, 10, 200, 30}, {0, 0, 0, 0}, "see \uFFFC here"}});
  auto atlas = std::make_shared<OneSlotAtlas>();
  settle::own(w.rt).image_atlas = atlas;
  const auto pixels = std::make_shared<const std::vector<uint8_t>>(16 * 16 * 4, 255);
  const uint64_t a = w.rt.text->add_inline_image({0xA11CE, 16, 16, pixels});
  const uint64_t b = w.rt.text->add_inline_image({0xB0B, 16, 16, pixels});
  Node& text = w.rt.nodes[1];
  auto show = [&](uint64_t image) {
    const text::InlineBox box{4, 10, image};
    text::LayoutRequest r;
    r.text = text.text->content;
    r.font = &text.text->font;
    r.scale = w.rt.scale;
    r.boxes = std::span(&box, 1);
    text.text_layout = w.rt.text->layout_cached(r);
  };
  show(a);
  const uint64_t with_a = w.paint();
  ASSERT_EQ(atlas->placed, 1);
  EXPECT_NE(with_a, 0u);
  EXPECT_EQ(w.paint(), with_a);
  show(b);  // the same box at the same texels, other pixels
  const uint64_t with_b = w.paint();
  EXPECT_NE(with_b, 0u);
  EXPECT_NE(with_b, with_a);
  show(a);
  EXPECT_EQ(w.paint(), with_a);
}

TEST(CacheLayers, TheGlyphSwitchEntersTheKey) {
  Window w({{-1, {10, 10, 300, 60}, {0.1f, 0.1f, 0.1f, 1}, ""}});
  const uint64_t off = w.paint();
  host::own(w.rt).glyph_switch = true;
  const uint64_t on = w.paint();
  EXPECT_NE(on, 0u);
  EXPECT_NE(on, off);
}

TEST(CacheLayers, TextDrawnFromARunIsNeverRecorded) {
  Window w({{-1, {10, 10, 300, 60}, {0.1f, 0.1f, 0.1f, 1}, ""},
            {0, {10, 10, 200, 30}, {0, 0, 0, 0}, "streaming words"}});
  const uint64_t steady = w.paint();
  ASSERT_NE(steady, 0u);
  w.rt.nodes[1].text.make_mut().run_offset = 0;
  EXPECT_EQ(w.paint(), 0u);
  EXPECT_TRUE(w.rt.paint_state.node_caches.contains(1));  // the entry waits for the text to settle
}

// The content key of the first cached layer in the list, 0 without one.
uint64_t cached_layer_key(std::span<const Instance> list) {
  for (const Instance& in : list) {
    if (in.kind() != kLayerBegin || in.params[3] != 1) continue;
    uint64_t key = 0;
    for (int k = 0; k < 4; ++k)
      key |= uint64_t(in.uv[k]) << (16 * k);
    return key;
  }
  return 0;
}

struct Keyed {
  std::optional<uint64_t> key;
};

El keyed_view(const Keyed& s, Cx&) {
  El card = el::col().key("card").w(200).h(100).bg({0.2f, 0.3f, 0.4f, 1});
  card = s.key ? std::move(card).cache_layer(*s.key) : std::move(card).cache_layer();
  return el::col().key("root").w(400).h(300).child(std::move(card));
}

// Through the frame turn: the element's own key word separates layers that paint the same.
TEST(CacheLayers, TheElementsOwnKeyEntersTheContentKey) {
  std::map<std::string, uint64_t> keys;
  for (const auto& [name, key] :
       {std::pair<std::string, std::optional<uint64_t>>{"none", std::nullopt},
        {"0", 0},
        {"7", 7},
        {"8", 8}}) {
    Runtime<Keyed> rt(testing::shared_text(), Keyed{key}, keyed_view, true, 400, 300, 1);
    frame::run(rt, 0, 0);
    frame::run(rt, 0, 1.0 / 60);
    const uint64_t k = cached_layer_key(rt.paint_state.paint);
    ASSERT_NE(k, 0u) << name << ": recorded as a cached layer";
    frame::run(rt, 0, 1.0 / 60);
    EXPECT_EQ(cached_layer_key(rt.paint_state.paint), k) << name << ": steady";
    keys[name] = k;
  }
  EXPECT_NE(keys["none"], keys["0"]) << "no key is not the key 0";
  EXPECT_NE(keys["0"], keys["7"]);
  EXPECT_NE(keys["7"], keys["8"]);
}

TEST(CacheLayers, RoundedPositionsSaturateIntoTheKey) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const struct {
    float v;
    int64_t word;
  } cases[] = {
      {2.5f, 3},
      {-2.5f, -3},
      {kInf, std::numeric_limits<int64_t>::max()},
      {-kInf, std::numeric_limits<int64_t>::min()},
      {1e30f, std::numeric_limits<int64_t>::max()},
      {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) {
    cache_layer::Fx rounded, word;
    rounded.rounded(c.v);
    word.word(uint64_t(c.word));
    EXPECT_EQ(rounded.h, word.h) << c.v;
  }
}

// The extent of a root without an entry reaches as far as its shadows do this frame: a shadow
// whose geometry is still moving counts where it stands, not where it will rest.
TEST(CacheLayers, TheShadowReachFollowsTheMovingShadow) {
  Window w({{-1, {40, 40, 100, 100}, {0.1f, 0.1f, 0.1f, 1}, ""}});
  const Shadow rest{0, 0, 0, 0, {0, 0, 0, 1}, false};
  const std::vector<Shadow> shadows{rest};
  EXPECT_EQ(cache_layer::shadow_reach(w.rt.scene, 1, shadows, 2), 0);
  // Geometry lanes: offset x, offset y, blur, spread; a spring carries it from (0, 30, 4, 2).
  w.rt.scene.set_prop(1, quon::motion::prop::shadow(0), 0, quon::motion::Rect{0, 30, 4, 2});
  w.rt.scene.animate_prop(1, quon::motion::prop::shadow(0), 0, quon::motion::Rect{}, 0.5f, 0.0f);
  const auto now = w.rt.scene.get<quon::motion::Rect>(1, quon::motion::prop::shadow(0));
  ASSERT_TRUE(now);
  EXPECT_GT(now->y, 0) << "still on its way";
  EXPECT_FLOAT_EQ(cache_layer::shadow_reach(w.rt.scene, 1, shadows, 2),
                  (std::fabs(now->x) + std::fabs(now->y) + std::max(now->h, 0.0f) +
                   3 * std::max(now->w, 0.0f)) *
                      2);
}

}  // namespace
}  // namespace quon::runtime::paint
