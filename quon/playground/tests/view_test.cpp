// Element trees of the playground's views over a toy application: the widgets, the sidebar's
// rows, counts, colours, footer and filter, the launcher bar, the open browser's stage, frames,
// side column and hints, and the resize handles' drag and double-press rule.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quon/element/events.h"
#include "quon/element/handlers.h"
#include "quon/element/text_builders.h"
#include "quon/element/text_spec.h"
#include "quon/element/visual.h"
#include "quon/playground/live.h"
#include "quon/playground/view.h"

namespace quon::playground {
namespace view_test {
namespace {

namespace engine = layout::engine;
using K = Request::Kind;

struct Toy {
  int n = 0;
};
Toy fresh() {
  return {};
}

struct SceneDef {
  std::string_view name;
  void (*apply)(Toy&) = nullptr;
};
const SceneDef kScenes[] = {{"Forms/A"}, {"Forms/Sub/B"}, {"Cards"}};
struct ToyApp {
  std::string_view title = "Toy";
  Toy (*init)() = fresh;
  std::span<const SceneDef> scenes = kScenes;
  bool (*poll)(Toy&, element::el::tx::Tx&, double) = nullptr;
};
struct NoScenes {
  std::string_view title = "None";
  Toy (*init)() = fresh;
  std::span<const SceneDef> scenes;
  bool (*poll)(Toy&, element::el::tx::Tx&, double) = nullptr;
};

// A stateful story whose declared size, stage option, triggers and variants the test sets.
class Probe : public Story<Toy> {
 public:
  Mounted mount(const Toy&, uint32_t, double) override { return std::make_shared<int>(0); }
  States state(Toy& app, Mounted&) override { return States::of(app); }
  El view_state(const Toy&, const Mounted&, runtime::Cx&) override {
    return el::row().key("probe");
  }
  std::vector<std::pair<char32_t, std::string_view>> triggers() const override { return pairs; }
  std::vector<std::string> variants() const override { return names; }
  std::optional<std::pair<float, float>> size() const override { return declared; }
  uint8_t stage(float available) const override {
    asked = available;
    return option;
  }
  std::vector<std::pair<char32_t, std::string_view>> pairs;
  std::vector<std::string> names;
  std::optional<std::pair<float, float>> declared;
  uint8_t option = 0;
  mutable std::optional<float> asked;
};

El toy_view(const Toy&, runtime::Cx&) {
  return el::col().key("app");
}

const El* find(const El& root, std::string_view key) {
  if (root.key_ && *root.key_ == key) return &root;
  for (const El& c : root.children_)
    if (const El* f = find(c, key)) return f;
  return nullptr;
}
const El& at(const El& root, std::string_view key) {
  const El* e = find(root, key);
  if (!e) ADD_FAILURE() << "no element " << key;
  static const El none;
  return e ? *e : none;
}
std::string text_of(const El& e) {
  return e.text ? e.text->content : "";
}
// Every text below the element, depth first.
void texts(const El& e, std::vector<std::string>& out) {
  if (e.text && !e.input) out.push_back(e.text->content);
  for (const El& c : e.children_)
    texts(c, out);
}
std::vector<std::string> texts(const El& e) {
  std::vector<std::string> out;
  texts(e, out);
  return out;
}
engine::Style style(const El& e) {
  return e.style.engine_style();
}
float width(const El& e) {
  return style(e).size.width.value;
}
float height(const El& e) {
  return style(e).size.height.value;
}
std::string icon_of(const El& e) {
  return e.visual && e.visual->icon ? std::string(e.visual->icon->icon->name) : "";
}
std::vector<Request> press(const El& e) {
  EXPECT_TRUE(e.handlers && e.handlers->on_press);
  Tx tx;
  Toy toy;
  if (e.handlers && e.handlers->on_press) e.handlers->on_press(States::of(toy), tx);
  return tx.playground_requests;
}

// The playground of the toy application with the probe story and a view story.
struct Fixture {
  explicit Fixture(std::function<void(PlaygroundSpec<Toy>&)> more = {}) {
    PlaygroundSpec<Toy> spec;
    spec.story("Pages/Probe", probe);
    spec.view_story("Plain", [](const Toy&, runtime::Cx&) { return el::row().key("plain"); });
    if (more) more(spec);
    live = std::make_unique<Live<Toy>>(std::move(spec), ToyApp{}, false);
    cx.accent = {Color{0, 0.2f, 1, 1}, Color{0.1f, 0.3f, 1, 1}, Color{1, 0, 0, 1},
                 Color{0.9f, 0, 0, 1}};
    cx.dark = false;
  }
  void ask(Request r) {
    live->requests.push_back(std::move(r));
    live->apply_requests(app, 0);
  }
  void open_at(uint32_t entry) {
    ask(Request::of(K::Open));
    Request s = Request::of(K::Show);
    s.index = entry;
    ask(s);
  }
  El build(float w = 1000, float h = 700) { return live->window_view(app, toy_view, cx, w, h); }
  std::shared_ptr<Probe> probe = std::make_shared<Probe>();
  std::unique_ptr<Live<Toy>> live;
  Toy app;
  runtime::Cx cx;
};

constexpr uint32_t kProbe = 3, kPlain = 4;  // after the three scenes

TEST(PlaygroundWidgets, CapsKeycapsAndIconButtons) {
  const std::pair<char32_t, const char*> caps[] = {{U'r', "R"},     {U'é', "é"}, {U'1', "1"},
                                                   {U' ', "Space"}, {U'Z', "Z"}, {U'😀', "😀"}};
  for (const auto& [c, want] : caps)
    EXPECT_EQ(view::cap(c), want);
  EXPECT_EQ(view::keycaps(*element::Shortcut::from_str("ctrl+p")), "⌃P");
  EXPECT_EQ(view::keycaps(*element::Shortcut::from_str("cmd+shift+k")), "⇧⌘K");

  const tok::Theme& light = tok::theme(false);
  const El cap = view::keycap(light, "Esc");
  EXPECT_EQ(*cap.key_, "cap");
  EXPECT_EQ(height(cap), 20);
  EXPECT_EQ(style(cap).min_size.width.value, 22) << "a short label keeps the minimum width";
  EXPECT_EQ(style(cap).size.width.kind, engine::Dimension::Kind::Auto) << "a long one grows";
  EXPECT_EQ(cap.fill, light[kFill]);
  EXPECT_EQ(text_of(cap.children_.at(0)), "Esc");

  Request r = Request::of(K::SetDark);
  r.flag = true;
  const El idle = view::icon_button(light, "b", view::SUN, "Light", false, false, r);
  EXPECT_EQ(idle.role, element::role::kButton);
  EXPECT_EQ(*idle.label_, "Light");
  EXPECT_EQ(*idle.tooltip_, "Light");
  EXPECT_EQ(idle.fill.a, 0);
  EXPECT_EQ(idle.hover_fill, light[kHover]);
  EXPECT_EQ(icon_of(idle.children_.at(0)), "playground-sun");
  EXPECT_EQ(idle.children_[0].visual->icon->icon_color, light[kMuted]);
  std::vector<Request> twice = press(idle);
  const std::vector<Request> again = press(idle);
  twice.insert(twice.end(), again.begin(), again.end());
  EXPECT_EQ(twice, (std::vector<Request>{r, r})) << "a copy per press";

  const tok::Theme& dark = tok::theme(true);
  const El on = view::icon_button(dark, "b", view::MOTION, "Reduce", true, true, r);
  EXPECT_EQ(on.fill, dark[kFillStrong]);
  EXPECT_EQ(on.hover_fill, dark[kFillStrong]);
  EXPECT_EQ(on.children_[0].visual->icon->icon_color, dark[kText]);
  EXPECT_EQ(view::icon_button(light, "b", view::MOTION, "R", true, false, r).fill, light[kFill]);
}

TEST(PlaygroundWidgets, TheSizePickQueuesOnlyUnsignedDecimals) {
  const std::pair<std::optional<std::string>, std::optional<uint32_t>> cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"1", 1},
      {"+2", 2},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"-1", std::nullopt},
      {"++1", std::nullopt},
      {" 1", std::nullopt},
      {"1a", std::nullopt},
      {"007", 7},
      {"18446744073709551615", UINT32_MAX},  // fits 64 bits: beyond every size
      {"18446744073709551616", std::nullopt},
  };
  for (const auto& [id, want] : cases) {
    Tx tx;
    parse_size_pick(id, tx);
    ASSERT_EQ(tx.playground_requests.size(), want ? 1u : 0u) << id.value_or("<none>");
    if (want) {
      EXPECT_EQ(tx.playground_requests[0].kind, K::SetSize);
      EXPECT_EQ(tx.playground_requests[0].index, *want);
    }
  }
  const std::pair<std::string, std::string> choices[] = {{"0", "Window"}, {"1", "Phone"}};
  const runtime::menus::PopupMenu menu = size_menu(choices, "1");
  ASSERT_EQ(menu.entries.size(), 2u);
  EXPECT_FALSE(std::get<runtime::menus::Item>(menu.entries[0]).checked);
  EXPECT_TRUE(std::get<runtime::menus::Item>(menu.entries[1]).checked);
  EXPECT_EQ(std::get<runtime::menus::Item>(menu.entries[1]).title, "Phone");
  EXPECT_EQ(menu.selected, "1");
}

TEST(PlaygroundSidebar, RowsPaddingsCountsAndLabels) {
  Fixture f;
  f.live->closed_groups = {"Forms/Sub"};
  f.open_at(0);
  f.live->closed_groups = {"Forms/Sub"};  // the show revealed it
  const El w = f.build();
  const El& rows = at(w, "playground-rows");
  std::vector<std::string> keys;
  for (const El& r : rows.children_)
    keys.push_back(r.key_ ? *r.key_ : "(" + *r.children_.at(0).key_ + ")");
  EXPECT_EQ(keys, (std::vector<std::string>{"(playground-group-0)", "playground-item-0",
                                            "(playground-group-1-1)", "(playground-group-2)",
                                            "playground-item-2", "(playground-group-3)",
                                            "playground-item-3", "playground-item-4"}));
  const auto top_of = [&](size_t i) { return style(rows.children_[i]).padding.top.value; };
  EXPECT_EQ(top_of(0), 2) << "the first row, though a top-level header";
  EXPECT_EQ(top_of(2), 4);
  EXPECT_EQ(top_of(3), 10);

  const El& forms = at(w, "playground-group-0");
  EXPECT_EQ(*forms.label_, "Hide Forms");
  EXPECT_EQ(icon_of(forms.children_[0].children_[0]), "playground-chevron-down");
  EXPECT_EQ(text_of(at(w, "playground-count-0")), "2") << "its own entries and the subgroup's";
  const El& sub = at(w, "playground-group-1-1");
  EXPECT_EQ(*sub.label_, "Show Sub");
  EXPECT_EQ(icon_of(sub.children_[0].children_[0]), "playground-chevron-right");
  EXPECT_EQ(style(sub).padding.left.value, 20);
  EXPECT_EQ(sub.children_[1].text->color, tok::theme(false)[kMuted]) << "nested, no cursor";
  EXPECT_EQ(text_of(at(w, "playground-count-1-1")), "1");
  EXPECT_EQ(press(sub)[0].kind, K::CursorGroup);
  EXPECT_EQ(press(sub)[1].kind, K::Group);
  EXPECT_EQ(press(sub)[1].group, "Forms/Sub");

  EXPECT_EQ(style(at(w, "playground-item-0")).padding.left.value, 20);
  EXPECT_EQ(style(at(w, "playground-item-4")).padding.left.value, 20) << "in Pages";
  EXPECT_EQ(*at(w, "playground-item-3").label_, "Probe");
  EXPECT_EQ(press(at(w, "playground-item-3")).at(0).index, kProbe);
  EXPECT_EQ(find(w, "playground-motion-3"), nullptr) << "the probe has no triggers yet";
}

TEST(PlaygroundSidebar, SelectionFillFollowsTheZoneAndTheCursor) {
  Fixture f;
  f.open_at(0);
  const tok::Theme& t = tok::theme(false);
  Color accent = f.cx.accent[0];
  accent.a = 0.2f;
  EXPECT_EQ(at(f.build(), "playground-item-0").fill, accent);
  f.live->keys.zone = 1;
  EXPECT_EQ(at(f.build(), "playground-item-0").fill, t[kFill]);
  f.cx.dark = true;
  EXPECT_EQ(at(f.build(), "playground-item-0").fill, tok::theme(true)[kFillStrong]);
  f.cx.dark = false;
  f.live->keys.zone = 0;

  f.live->group_cursor = "Forms";
  const El w = f.build();
  EXPECT_EQ(at(w, "playground-item-0").fill.a, 0) << "no highlight while on a header";
  EXPECT_EQ(at(w, "playground-item-0").children_[0].text->color, t[kText]) << "still current";
  EXPECT_EQ(at(w, "playground-group-0").fill, accent);
}

TEST(PlaygroundSidebar, EmptyListsFooterThemeAndHeights) {
  Live<Toy> none(PlaygroundSpec<Toy>{}, NoScenes{}, false);
  runtime::Cx cx;
  Toy app;
  none.requests.push_back(Request::of(K::Open));
  none.apply_requests(app, 0);
  const El empty = none.window_view(app, toy_view, cx, 900, 600);
  EXPECT_EQ(texts(at(empty, "playground-rows")), std::vector<std::string>{"No stories"});
  EXPECT_EQ(
      texts(at(empty, "playground-stage-1")),
      std::vector<std::string>{"Add scenes to AppSpec::scenes, or stories to the playground"});
  EXPECT_EQ(find(empty, "playground-title"), nullptr);

  Fixture f;
  f.open_at(0);
  f.live->controls.filter = edit::TextEdit("zzz");
  EXPECT_EQ(texts(at(f.build(), "playground-rows")), std::vector<std::string>{"No matches"});
  f.live->controls.filter = edit::TextEdit();

  // Footer without sizes: a spacer and the two buttons.
  El w = f.build(1000, 700);
  const El& footer = at(w, "playground-stage-controls");
  ASSERT_EQ(footer.children_.size(), 3u);
  EXPECT_EQ(*footer.children_[1].key_, "playground-reduce-motion");
  EXPECT_EQ(*footer.children_[2].key_, "playground-theme");
  EXPECT_EQ(height(at(w, "playground-list")), 700 - 76 - 32);
  f.cx.titlebar_inset = 28;
  EXPECT_EQ(height(at(f.build(1000, 700), "playground-list")), 700 - 76 - 32 - 28);
  EXPECT_EQ(height(at(f.build(1000, 120), "playground-list")), 0) << "never negative";

  // dark 2 follows the window; a press forces the opposite.
  const std::pair<uint8_t, bool> themes[] = {{2, false}, {2, true}, {1, false}, {0, true}};
  for (const auto& [mode, window_dark] : themes) {
    f.live->dark = mode;
    f.cx.dark = window_dark;
    const El b = f.build();
    const bool dark_now = mode == 2 ? window_dark : mode == 1;
    const El& theme = at(b, "playground-theme");
    EXPECT_EQ(icon_of(theme.children_[0]), dark_now ? "playground-moon" : "playground-sun");
    EXPECT_EQ(*theme.label_, dark_now ? "Dark appearance" : "Light appearance");
    EXPECT_EQ(press(theme).at(0).flag, !dark_now);
  }
}

TEST(PlaygroundSidebar, TheSizeControlOpensTheSizeMenu) {
  Fixture f([](PlaygroundSpec<Toy>& s) { s.sizes = {{"Phone", 390, 844}, {"Tablet", 820, 1180}}; });
  f.open_at(0);
  f.live->size = 2;
  El w = f.build();
  const El& size = at(w, "playground-size");
  EXPECT_EQ(texts(size), std::vector<std::string>{"Tablet"});
  EXPECT_EQ(*size.label_, "Stage size");
  Tx tx;
  size.handlers->on_press(States::of(f.app), tx);
  ASSERT_EQ(tx.popups.size(), 1u);
  const runtime::menus::Request& menu = *tx.popups[0];
  EXPECT_EQ(*menu.anchor.key(), "playground-size");
  EXPECT_EQ(menu.menu.selected, "2");
  ASSERT_EQ(menu.menu.entries.size(), 3u);
  EXPECT_EQ(std::get<runtime::menus::Item>(menu.menu.entries[1]).title, "Phone  390×844");
  Tx picked;
  (*menu.callback)(States::of(f.app), std::string("1"), picked);
  ASSERT_EQ(picked.playground_requests.size(), 1u);
  EXPECT_EQ(picked.playground_requests[0].index, 1u);

  f.live->size = 7;
  EXPECT_EQ(texts(at(f.build(), "playground-size")), std::vector<std::string>{"Window"});
}

TEST(PlaygroundWindow, TheLauncherBarAndTheClosedView) {
  Fixture f;
  EXPECT_EQ(*f.build().key_, "app") << "closed without the bar: the application's view";
  const std::optional<element::Shortcut> chord = *element::Shortcut::from_str("ctrl+p");
  struct Case {
    size_t stories;
    bool toggle;
    const char* text;
  };
  const Case cases[] = {
      {0, false, ""}, {0, true, "⌃P"}, {1, false, "1 story"}, {5, true, "5 stories · ⌃P"}};
  for (const Case& c : cases)
    EXPECT_EQ(launcher_text({c.stories, c.toggle ? chord : std::nullopt}), c.text);

  f.live->launcher = true;
  f.live->toggle_shortcut = chord;
  const El w = f.build(400, 300);
  EXPECT_EQ(*w.key_, "playground-closed");
  EXPECT_EQ(*w.children_.at(0).key_, "app");
  EXPECT_EQ(height(w.children_[0]), 274);
  EXPECT_EQ(height(f.build(400, 10).children_[0]), 0);
  const El& open = at(w, "playground-open");
  EXPECT_EQ(*open.label_, "Open the playground");
  EXPECT_EQ(icon_of(open.children_.at(0)), "playground-grid");
  EXPECT_EQ(press(open), (std::vector<Request>{Request::of(K::Open)}));
  EXPECT_EQ(texts(w.children_[1]), (std::vector<std::string>{"Playground", "5 stories · ⌃P"}));
}

TEST(PlaygroundWindow, StageSizesFramesAndOptions) {
  Fixture f([](PlaygroundSpec<Toy>& s) { s.sizes = {{"Phone", 390, 844}}; });
  f.open_at(kProbe);
  const auto stage = [&](const El& w) -> const El& {
    return at(w, "playground-stage-" + std::to_string(f.live->generation));
  };
  {
    const El w = f.build(1000, 700);  // area 1000 - 200 - 264 - 2
    EXPECT_EQ(width(stage(w)), 534);
    EXPECT_EQ(height(stage(w)), 700);
    EXPECT_FALSE(stage(w).visual && stage(w).visual->outline);
    EXPECT_EQ(f.probe->asked, 534);
  }
  f.live->size = 1;
  {
    const El w = f.build();
    EXPECT_EQ(width(stage(w)), 390);
    ASSERT_TRUE(stage(w).visual && stage(w).visual->outline);
    EXPECT_EQ(stage(w).visual->outline->color, tok::theme(false)[kRule]);
    EXPECT_FALSE(stage(w).visual->dash);
  }
  f.probe->declared = std::pair{300.0f, 200.0f};
  {
    const El w = f.build();
    EXPECT_EQ(width(stage(w)), 300) << "the declared size wins";
    ASSERT_TRUE(stage(w).visual && stage(w).visual->dash);
    EXPECT_EQ(stage(w).visual->dash->dash, 4);
    EXPECT_EQ(stage(w).visual->dash->gap, 3);
    EXPECT_EQ(stage(w).border_width, 1);
    Color muted = tok::theme(false)[kMuted];
    muted.a = 0.35f;
    EXPECT_EQ(stage(w).border_color, muted);
    EXPECT_FALSE(stage(w).visual->outline);
  }
  f.probe->option = 2;
  {
    const El w = f.build();
    EXPECT_EQ(width(stage(w)), 534) << "fill ignores both sizes";
    EXPECT_FALSE(stage(w).visual && (stage(w).visual->dash || stage(w).visual->outline));
    EXPECT_EQ(stage(w).border_width, 0);
  }
  f.probe->option = 1;
  f.probe->declared.reset();
  f.live->size = 0;
  {
    const El w = f.build();
    const El& margin = at(stage(w), "playground-margin");
    EXPECT_EQ(style(margin).padding.top.value, 24);
    EXPECT_EQ(width(margin.children_.at(0)), 534 - 48);
  }
  f.probe->option = 0;
  {
    const El w = f.build(300, 700);  // narrower than both columns at their least
    EXPECT_EQ(width(stage(w)), 0);
    EXPECT_EQ(f.probe->asked, 300 - 150 - 180 - 2) << "the option is asked with it, negative";
  }
  f.live->keys.zone = 1;
  const El ringed = f.build();
  const El& ring = at(ringed, "playground-stage-ring");
  EXPECT_EQ(ring.border_width, 2);
  EXPECT_EQ(ring.border_color, f.cx.accent[2]);
}

TEST(PlaygroundWindow, SideColumnTitleListsAndHints) {
  Fixture f([](PlaygroundSpec<Toy>& s) {
    s.trigger("Forms/A", "wiggle", U'w', [](Toy&, stage::Play<Toy>&) {});
    for (const char* v :
         {"v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9", "v10", "v11", "v12"})
      s.variant("Forms/A", v, [](Toy&) {});
  });
  f.open_at(0);
  El w = f.build();
  EXPECT_EQ(texts(at(w, "playground-title")), (std::vector<std::string>{"Forms", "A"}));
  const El& variants = at(w, "playground-variants");
  EXPECT_EQ(variants.children_.size(), 9u);
  EXPECT_NE(find(w, "playground-variant-8"), nullptr);
  EXPECT_EQ(find(w, "playground-variant-9"), nullptr);
  EXPECT_EQ(texts(at(w, "playground-variant-0")), (std::vector<std::string>{"1", "v1"}));
  EXPECT_EQ(at(w, "playground-variant-0").fill, tok::theme(false)[kFill]) << "chosen";
  EXPECT_EQ(at(w, "playground-variant-1").fill.a, 0);
  EXPECT_EQ(press(at(w, "playground-variant-4")).at(0).index, 4u);
  const El& triggers = at(w, "playground-triggers");
  EXPECT_EQ(texts(triggers), (std::vector<std::string>{"R", "Replay", "W", "wiggle"}));
  EXPECT_EQ(press(at(w, "playground-trigger-r")).at(0).kind, K::Replay);
  EXPECT_EQ(press(at(w, "playground-trigger-w")).at(0).kind, K::Trigger);
  EXPECT_EQ(press(at(w, "playground-trigger-w")).at(0).key, U'w');
  EXPECT_NE(find(w, "playground-motion-0"), nullptr) << "the scene's row shows it has triggers";
  EXPECT_EQ(text_of(at(w, "playground-hint")),
            "↑↓\u00a0stories\u00a0· ←→\u00a0groups\u00a0· /\u00a0filter\u00a0· "
            "Tab\u00a0controls\u00a0· Esc\u00a0back");
  f.live->keys.zone = 2;
  EXPECT_EQ(text_of(at(f.build(), "playground-hint")),
            "↑↓\u00a0controls\u00a0· 1–9\u00a0variants\u00a0· Esc\u00a0stories");
  f.live->keys.zone = 1;
  EXPECT_EQ(text_of(at(f.build(), "playground-hint")),
            "Keys go to the story\u00a0· Esc\u00a0stories");

  // A story's own 'r' comes first with its label; one variant; a view story has no triggers.
  f.probe->pairs = {{U'x', "shake"}, {U'r', "again"}};
  f.probe->names = {"Only"};
  f.live->keys.zone = 2;
  Request s = Request::of(K::Show);
  s.index = kProbe;
  f.ask(s);
  w = f.build();
  EXPECT_EQ(texts(at(w, "playground-triggers")),
            (std::vector<std::string>{"R", "again", "X", "shake"}));
  EXPECT_EQ(press(at(w, "playground-trigger-r")).at(0).kind, K::Replay);
  EXPECT_EQ(text_of(at(w, "playground-hint")),
            "↑↓\u00a0controls\u00a0· 1\u00a0variant\u00a0· Esc\u00a0stories");
  EXPECT_EQ(texts(at(w, "playground-title")), (std::vector<std::string>{"Pages", "Probe"}));
  s.index = kPlain;
  f.ask(s);
  f.live->keys.zone = 0;
  w = f.build();
  EXPECT_EQ(find(w, "playground-triggers"), nullptr);
  EXPECT_EQ(find(w, "playground-variants"), nullptr);
  EXPECT_EQ(texts(at(w, "playground-title")), (std::vector<std::string>{"Pages", "Plain"}));
  EXPECT_EQ(text_of(at(w, "playground-hint")),
            "↑↓\u00a0stories\u00a0· ←→\u00a0groups\u00a0· /\u00a0filter\u00a0· Esc\u00a0back")
      << "nothing to tab to";
}

TEST(PlaygroundWindow, SideColumnBuildersByKind) {
  Fixture f([](PlaygroundSpec<Toy>& s) {
    s.side_columns.push_back(
        {"Forms/A", 0, [](const Toy&, runtime::Cx&) { return el::row().key("plain-side"); }});
    SideColumn<Toy> with_app{"Forms/Sub/B", 1, nullptr};
    with_app.with_app = [](const Toy& stage, const Toy& app, runtime::Cx&) {
      return el::text(std::to_string(stage.n) + "/" + std::to_string(app.n)).key("app-side");
    };
    s.side_columns.push_back(std::move(with_app));
    SideColumn<Toy> focused{"Cards", 2, nullptr};
    focused.focused = [](const Toy&, bool slot_focused, runtime::Cx&) {
      return el::text(slot_focused ? "focused" : "idle").key("keys-side");
    };
    s.side_columns.push_back(std::move(focused));
  });
  f.app.n = 7;
  f.open_at(0);
  El w = f.build();
  const El& plain = at(w, "playground-slot-0");
  EXPECT_NE(find(plain, "plain-side"), nullptr);
  EXPECT_FALSE(plain.focus && plain.focus->focusable) << "kind 0 takes no focus";
  f.ask([] {
    Request r = Request::of(K::Show);
    r.index = 1;
    return r;
  }());
  w = f.build();
  EXPECT_EQ(texts(at(w, "playground-slot-1")), std::vector<std::string>{"0/7"})
      << "the stage's fresh state and the application's";
  f.ask([] {
    Request r = Request::of(K::Show);
    r.index = 2;
    return r;
  }());
  f.live->slot_focused = true;
  w = f.build();
  const El& keys = at(w, "playground-slot-2");
  EXPECT_EQ(texts(keys), std::vector<std::string>{"focused"});
  ASSERT_TRUE(keys.focus);
  EXPECT_TRUE(keys.focus->focusable) << "kind 2 makes the slot take the focus";
  EXPECT_EQ(text_of(at(w, "playground-hint")).find("Tab\u00a0controls") != std::string::npos, true);
}

TEST(PlaygroundWindow, ResizeHandlesDragCancelAndReset) {
  Fixture f;
  std::vector<std::pair<float, float>> saved;
  f.live->controls.width_saver =
      std::make_shared<std::function<void(float, float)>>([&](float a, float b) {
        saved.push_back({a, b});
      });
  f.open_at(0);
  const El w = f.build(1000, 700);
  const El& edge = at(w, "playground-sidebar-edge");
  EXPECT_EQ(style(edge).inset.left.value, 197);
  EXPECT_EQ(width(edge), 7);
  EXPECT_EQ(*edge.tooltip_, "Drag to resize; double-click for the default width");
  EXPECT_EQ(edge.handlers->cursor->kind, element::cursor::Kind::ResizeLeftRight);
  EXPECT_EQ(style(at(w, "playground-side-edge")).inset.left.value, 1000 - 264 - 4);

  Controls& c = f.live->controls;
  // One drag record across the calls, as the runtime keeps it for the drag's events.
  element::Drag d;
  const auto drag = [&](const El& handle, std::vector<std::pair<element::Drag::Phase, float>> steps,
                        bool cancel) {
    Tx tx;
    for (const auto& [phase, dx] : steps) {
      d.phase = phase;
      d.dx = dx;
      d.cancelled = cancel && phase == element::Drag::Phase::Up;
      handle.handlers->on_drag(States::of(f.app), d, tx);
    }
  };
  using P = element::Drag::Phase;
  drag(edge, {{P::Down, 0}, {P::Move, 20.4f}, {P::Move, 40.5f}}, false);
  EXPECT_EQ(c.sidebar_w, 241) << "halves round away from zero";
  EXPECT_TRUE(saved.empty()) << "nothing saved while moving";
  drag(edge, {{P::Up, 40.5f}}, false);
  // The end of a drag started elsewhere saves what the moves wrote.
  EXPECT_EQ(saved, (std::vector<std::pair<float, float>>{{241, 264}}));

  drag(edge, {{P::Down, 0}, {P::Move, 900}}, false);
  EXPECT_EQ(c.sidebar_w, 520) << "at most its maximum";
  drag(edge, {{P::Move, -900}}, false);
  EXPECT_EQ(c.sidebar_w, 150) << "at least its minimum";
  c.side_w = 560;
  drag(edge, {{P::Move, 900}}, false);
  EXPECT_EQ(c.sidebar_w, 1000 - 560 - 200 - 2) << "kept clear of the stage";
  c.side_w = 264;
  drag(edge, {{P::Up, 900}}, true);
  EXPECT_EQ(c.sidebar_w, 241) << "a cancel restores the width at the start";
  EXPECT_EQ(saved.size(), 1u);

  const El& side = at(f.build(1000, 700), "playground-side-edge");
  drag(side, {{P::Down, 0}, {P::Move, -30}, {P::Up, -30}}, false);
  EXPECT_EQ(c.side_w, 294) << "dragging the side edge left widens the column";
  side.handlers->on_double_press(States::of(f.app), *std::make_unique<Tx>());
  EXPECT_EQ(c.side_w, 264);
  edge.handlers->on_double_press(States::of(f.app), *std::make_unique<Tx>());
  EXPECT_EQ(c.sidebar_w, 200);
  EXPECT_EQ(saved,
            (std::vector<std::pair<float, float>>{{241, 264}, {241, 294}, {241, 264}, {200, 264}}));
}

}  // namespace
}  // namespace view_test
}  // namespace quon::playground
