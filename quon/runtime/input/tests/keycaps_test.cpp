// The keystroke overlay: chip texts of keys and chords, the timelines of merging, repeats and
// expiry, the scene left alone when nothing changes, masked typing into secure fields, the
// keycap, ripple and row elements in the six placements, and frames drawn through the renderer
// in both themes.
#include "quon/runtime/input/keycaps.h"

#include <gtest/gtest.h>

#include <functional>

#include "quon/element/text_spec.h"
#include "quon/element/visual.h"
#include "quon/render/testing/fixture.h"
#include "quon/runtime/core.h"
#include "quon/runtime/input/keycap.h"
#include "quon/runtime/paint/paint_state.h"

namespace quon::runtime::input::keycaps {
namespace keycaps_test {
namespace {

using element::Key;
using element::KeyEvent;
using element::Modifier;
using element::Modifiers;
using element::Shortcut;

KeyEvent text(std::string_view t, Modifiers m = {}) {
  KeyEvent e = KeyEvent::text(t);
  e.modifiers = m;
  return e;
}
KeyEvent named(Key::Kind k, Modifiers m = {}) {
  KeyEvent e = KeyEvent::named(k);
  e.modifiers = m;
  return e;
}
Shortcut chord(std::string_view t) {
  return *Shortcut::from_str(t);
}

TEST(KeycapChips, KeyPressesShowTheirGlyphs) {
  const Modifiers shift{.shift = true}, ctrl{.ctrl = true}, cmd{.cmd = true}, logo{.logo = true},
      all{.shift = true, .cmd = true, .alt = true, .ctrl = true};
  KeyEvent f5 = KeyEvent::function(5);
  f5.modifiers = {.alt = true};
  struct Case {
    KeyEvent event;
    std::optional<ChipText> chip;
  } cases[] = {
      {text("a"), ChipText{"a", true}},
      {text("A", shift), ChipText{"A", true}},
      {text(" "), ChipText{" ", true}},
      {text("a", ctrl), ChipText{"⌃A", false}},
      {text(" ", ctrl), ChipText{"⌃␣", false}},
      {text("ßx", logo), ChipText{"⌘ßx", false}},  // ß upper-cases to two characters: kept
      {text("éLAN", all), ChipText{"⌃⌥⇧⌘Élan", false}},
      {KeyEvent::command('k', {}), ChipText{"⌘K", false}},
      {KeyEvent::command('k', {.shift = true, .cmd = true, .ctrl = true}), ChipText{"⌃⇧⌘K", false}},
      {KeyEvent::command(' ', cmd), ChipText{"⌘␣", false}},
      {f5, ChipText{"⌥F5", false}},
      {named(Key::Kind::Enter), ChipText{"↩", false}},
      {named(Key::Kind::Tab, shift), ChipText{"⇧⇥", false}},
      {named(Key::Kind::PageDown), ChipText{"⇟", false}},
      {named(Key::Kind::PrintScreen), ChipText{"PrtSc", false}},
      {named(Key::Kind::ContextMenu), ChipText{"≣", false}},
      {KeyEvent::modifier(Modifier::Fn, true, {}), ChipText{"fn", false}},
      {KeyEvent::modifier(Modifier::ShiftLeft, true, shift), ChipText{"⇧", false}},
      {KeyEvent::modifier(Modifier::ShiftLeft, false, {}), std::nullopt},
      {KeyEvent::modifier(Modifier::Fn, false, {}), std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(key_chip(c.event), c.chip) << debug_text(c.event.key);
}

TEST(KeycapChips, ChordsShowModifierGlyphsAndTheKeysCap) {
  struct Case {
    std::string_view chord, chip;
  } cases[] = {
      {"cmd+k", "⌘K"},
      {"ctrl+alt+shift+cmd+up", "⌃⌥⇧⌘↑"},
      {"cmd+space", "⌘␣"},
      {"alt+f5", "⌥F5"},
      {"ctrl+bracketleft", "⌃["},
      {"shift+backslash", "⇧\\"},
      {"cmd+1", "⌘1"},
      {"f24", "F24"},
      {"cmd+backquote", "⌘`"},
      {"ctrl+pagedown", "⌃⇟"},
      {"cmd+enter", "⌘↩"},
      {"cmd+quote", "⌘'"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(chord_chip(chord(c.chord)), c.chip) << c.chord;
}

// One step of a timeline: something that happens at a time.
using Step = std::function<void(Overlay&)>;
Step typed(std::string_view t, double at) {
  return [t = std::string(t), at](Overlay& o) { o.key(text(t), at); };
}
Step pressed(std::string_view c, double at) {
  return [c = std::string(c), at](Overlay& o) { o.chord(chord(c), at); };
}

TEST(KeycapTimelines, MergeRepeatAndExpire) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    double now;
    std::vector<std::string> shown;
  } cases[] = {
      {"typed letters 0.2 s apart make one chip",
       {typed("h", 0), typed("e", 0.2), typed("l", 0.4), typed("l", 0.6), typed("o", 0.8)},
       1.0,
       {"hello"}},
      {"a pause over 1.0 s starts a new chip",
       {typed("h", 0), typed("i", 0.2), typed("y", 1.25), typed("o", 1.3)},
       1.4,
       {"hi", "yo"}},
      {"a chord three times 0.5 s apart",
       {pressed("cmd+k", 0), pressed("cmd+k", 0.5), pressed("cmd+k", 1.0)},
       1.1,
       {"⌘K ×3"}},
      {"a chord within 1.0 s of typing starts a chip, typing after it another",
       {typed("a", 0), pressed("cmd+k", 0.1), typed("b", 0.2)},
       0.3,
       {"a", "⌘K", "b"}},
      {"different chords within 1.0 s stay apart",
       {pressed("cmd+k", 0), pressed("cmd+j", 0.1)},
       0.2,
       {"⌘K", "⌘J"}},
      {"thirty typed characters show the last 23",
       [] {
         std::vector<Step> s;
         for (int i = 0; i < 30; ++i)
           s.push_back(typed(std::string(1, char('a' + i % 26)), 0.01 * i));
         return s;
       }(),
       0.5,
       {"…hijklmnopqrstuvwxyzabcd"}},
      {"a run of five blanks",
       {typed(" ", 0), typed(" ", 0.1), typed(" ", 0.2), typed(" ", 0.3), typed(" ", 0.4)},
       0.5,
       {"␣␣␣␣␣"}},
      {"a fourth chip pushes the oldest out",
       {pressed("cmd+a", 0), pressed("cmd+b", 0.1), pressed("cmd+c", 0.2), pressed("cmd+d", 0.3)},
       0.4,
       {"⌘B", "⌘C", "⌘D"}},
      {"a chip goes 1.5 s after its last extension",
       {typed("a", 0), typed("b", 0.9), pressed("cmd+k", 1.0)},
       2.39,
       {"ab", "⌘K"}},
      {"... and is gone just after",
       {typed("a", 0), typed("b", 0.9), pressed("cmd+k", 1.0)},
       2.41,
       {"⌘K"}},
      {"shift+a is typed text, ctrl+a a chip",
       {[](Overlay& o) { o.key(text("A", {.shift = true}), 0); },
        [](Overlay& o) { o.key(text("a", {.ctrl = true}), 0.1); }},
       0.2,
       {"A", "⌃A"}},
      {"releasing shift adds nothing, pressing fn shows fn",
       {[](Overlay& o) { o.key(KeyEvent::modifier(Modifier::ShiftLeft, false, {}), 0); },
        [](Overlay& o) { o.key(KeyEvent::modifier(Modifier::Fn, true, {}), 0.1); }},
       0.2,
       {"fn"}},
  };
  for (const auto& c : cases) {
    Overlay overlay(Corner::BottomLeft, Theme::Light, false, 320, 200, 1);
    for (const auto& step : c.steps)
      step(overlay);
    overlay.frame(false, c.now, 1.0 / 60);
    std::vector<std::string> shown;
    for (const auto& chip : overlay.scene().chips)
      shown.push_back(chip.text);
    EXPECT_EQ(shown, c.shown) << c.name;
  }
}

TEST(KeycapOverlay, TheSceneChangesOnlyWhenWhatShowsChanges) {
  Overlay overlay(Corner::TopRight, Theme::Auto, true, 320, 200, 1);
  overlay.key(text("a"), 0);
  overlay.frame(false, 0.1, 1.0 / 60);
  EXPECT_EQ(overlay.scene_updates(), 1u);
  overlay.frame(false, 0.2, 1.0 / 60);
  overlay.frame(false, 0.3, 1.0 / 60);
  EXPECT_EQ(overlay.scene_updates(), 1u) << "nothing new and nothing expired";
  overlay.frame(true, 0.4, 1.0 / 60);
  EXPECT_EQ(overlay.scene_updates(), 2u) << "the caller's background turned dark";
  EXPECT_TRUE(overlay.scene().dark);
  overlay.press(0.5, 40, 50);
  overlay.frame(true, 0.5, 1.0 / 60);
  ASSERT_EQ(overlay.scene().ripples.size(), 1u);
  overlay.frame(true, 0.62, 1.0 / 60);
  EXPECT_TRUE(overlay.scene().ripples.empty()) << "a ripple lasts 0.12 s";
  EXPECT_EQ(overlay.scene_updates(), 4u);
}

TEST(KeycapOverlay, WithoutACornerOnlyRipplesShow) {
  Overlay overlay(std::nullopt, Theme::Dark, true, 320, 200, 1);
  overlay.key(text("a"), 0);
  overlay.chord(chord("cmd+k"), 0);
  overlay.press(0, 10, 20);
  overlay.frame(false, 0.05, 1.0 / 60);
  EXPECT_TRUE(overlay.scene().chips.empty());
  EXPECT_EQ(overlay.scene().ripples, (std::vector<Scene::Ripple>{{0, 10, 20}}));
  EXPECT_TRUE(overlay.scene().dark) << "the dark theme holds whatever the caller says";
  Overlay no_presses(Corner::Bottom, Theme::Light, false, 320, 200, 1);
  no_presses.press(0, 10, 20);
  no_presses.frame(true, 0.05, 1.0 / 60);
  EXPECT_TRUE(no_presses.scene().ripples.empty());
  EXPECT_FALSE(no_presses.scene().dark);
}

TEST(KeycapOverlay, TypingIntoASecureFieldShowsBullets) {
  Overlay overlay(Corner::BottomLeft, Theme::Light, false, 320, 200, 1);
  overlay.key(text("p"), 0, true);
  overlay.key(text("\xc3\xa9"), 0.1, true);  // one character, two bytes
  overlay.key(KeyEvent::command('a', {}), 0.2, true);
  overlay.frame(false, 0.3, 1.0 / 60);
  ASSERT_EQ(overlay.scene().chips.size(), 2u);
  EXPECT_EQ(overlay.scene().chips[0].text, "••");
  EXPECT_EQ(overlay.scene().chips[1].text, "⌘A");
  for (const auto& cap : overlay.chips())
    EXPECT_EQ(cap.text.find('p'), std::string::npos) << "the typed text is not kept";
}

// Alt with a text key still types into the field, and a bare physical key names the character:
// both are masked while concealed. Chords with ctrl, alt or cmd, and keys that type nothing,
// keep their caps.
TEST(KeycapOverlay, WhatWouldTypeIntoASecureFieldIsMaskedWhateverItCameAs) {
  const Modifiers alt{.alt = true}, alt_shift{.shift = true, .alt = true}, ctrl{.ctrl = true};
  struct Case {
    const char* name;
    std::function<void(Overlay&, bool)> press;
    std::string concealed, shown;
  } cases[] = {
      {"alt text", [&](Overlay& o, bool c) { o.key(text("p", alt), 0, c); }, "•", "⌥P"},
      {"alt shift text", [&](Overlay& o, bool c) { o.key(text("P", alt_shift), 0, c); }, "•",
       "⌥⇧P"},
      {"blank", [](Overlay& o, bool c) { o.key(text(" "), 0, c); }, "•", "␣"},
      {"ctrl text", [&](Overlay& o, bool c) { o.key(text("a", ctrl), 0, c); }, "⌃A", "⌃A"},
      {"enter", [](Overlay& o, bool c) { o.key(named(Key::Kind::Enter), 0, c); }, "↩", "↩"},
      {"letter key", [](Overlay& o, bool c) { o.chord(chord("p"), 0, c); }, "•", "P"},
      {"shifted digit key", [](Overlay& o, bool c) { o.chord(chord("shift+7"), 0, c); }, "•", "⇧7"},
      {"punctuation key", [](Overlay& o, bool c) { o.chord(chord("semicolon"), 0, c); }, "•", ";"},
      {"space key", [](Overlay& o, bool c) { o.chord(chord("space"), 0, c); }, "•", "␣"},
      {"alt letter key", [](Overlay& o, bool c) { o.chord(chord("alt+p"), 0, c); }, "⌥P", "⌥P"},
      {"cmd letter key", [](Overlay& o, bool c) { o.chord(chord("cmd+p"), 0, c); }, "⌘P", "⌘P"},
      {"tab key", [](Overlay& o, bool c) { o.chord(chord("tab"), 0, c); }, "⇥", "⇥"},
      {"function key", [](Overlay& o, bool c) { o.chord(chord("f5"), 0, c); }, "F5", "F5"},
  };
  for (const Case& c : cases) {
    for (const bool concealed : {true, false}) {
      Overlay overlay(Corner::BottomLeft, Theme::Light, false, 320, 200, 1);
      c.press(overlay, concealed);
      overlay.frame(false, 0.1, 1.0 / 60);
      ASSERT_EQ(overlay.scene().chips.size(), 1u) << c.name;
      EXPECT_EQ(overlay.scene().chips[0].text, concealed ? c.concealed : c.shown)
          << c.name << (concealed ? ", concealed" : "");
    }
  }
}

TEST(KeycapElements, CapsRipplesAndTheirPlaces) {
  for (const bool dark : {false, true}) {
    const El cap = input::keycap::cap("⌘K", dark);
    EXPECT_EQ(*cap.key_, "cap-⌘K");
    EXPECT_EQ(cap.role, element::role::kGroup);
    const auto style = cap.style.engine_style();
    EXPECT_EQ(style.padding.left.value, 12);
    EXPECT_EQ(style.padding.top.value, 6);
    EXPECT_EQ(cap.border_width, 1);
    EXPECT_EQ(cap.border_color, (dark ? Color{1, 1, 1, 0.16f} : Color{0, 0, 0, 0.12f}));
    EXPECT_EQ(cap.fill.a, 0.96f);
    ASSERT_EQ(cap.visual->shadows.size(), 1u);
    EXPECT_EQ(cap.visual->shadows[0].blur, 14);
    EXPECT_EQ(cap.visual->shadows[0].color.a, dark ? 0.4f : 0.18f);
    ASSERT_EQ(cap.children_.size(), 1u);
    EXPECT_EQ(cap.children_[0].text->content, "⌘K");
    EXPECT_EQ(cap.children_[0].text->font.size, 18);
    EXPECT_EQ(cap.children_[0].text->font.weight, 600);
    EXPECT_EQ(cap.children_[0].text->color,
              (dark ? Color{1, 1, 1, 1} : Color{0.008f, 0.008f, 0.008f, 1}));
    ASSERT_TRUE(cap.transition_);
    EXPECT_EQ(cap.transition_->enter_duration, 0.3f);
    EXPECT_EQ(cap.transition_->enter_bounce, 0.24f);
  }
  const El ripple = input::keycap::ripple(7);
  EXPECT_EQ(*ripple.key_, "ripple-7");
  EXPECT_EQ(ripple.style.engine_style().size.width.value, 28);
  EXPECT_EQ(ripple.border_width, 2);
  EXPECT_EQ(ripple.visual->shadows.at(0).blur, 6);

  // Insets from the edges by corner (none: auto); equal chips keep elements of their own.
  struct Place {
    Corner corner;
    std::optional<float> left, right, top, bottom;
  };
  const Place places[] = {
      {Corner::BottomLeft, 24, {}, {}, 24},  {Corner::Bottom, 0, 0, {}, 24},
      {Corner::BottomRight, {}, 24, {}, 24}, {Corner::TopLeft, 24, {}, 24, {}},
      {Corner::Top, 0, 0, 24, {}},           {Corner::TopRight, {}, 24, 24, {}}};
  const auto inset = [](const auto& side) -> std::optional<float> {
    if (side.kind == layout::engine::LengthPercentageAuto::Kind::Auto) return std::nullopt;
    return side.value;
  };
  for (const Place& p : places) {
    Scene scene{{{"⌘Z", 1}, {"⌘Z", 4}}, {{5, 40, 30}}, p.corner, true};
    const El row = input::keycap::row(scene);
    EXPECT_EQ(*row.key_, "keycaps");
    ASSERT_EQ(row.children_.size(), 2u);
    const El& caps = row.children_[0];
    std::vector<std::string> keys;
    for (const El& c : caps.children_)
      if (c.key_) keys.push_back(*c.key_);
    EXPECT_EQ(keys, (std::vector<std::string>{"cap-1", "cap-4"}));
    const auto s = caps.style.engine_style();
    EXPECT_EQ(inset(s.inset.left), p.left) << int(p.corner);
    EXPECT_EQ(inset(s.inset.right), p.right) << int(p.corner);
    EXPECT_EQ(inset(s.inset.top), p.top) << int(p.corner);
    EXPECT_EQ(inset(s.inset.bottom), p.bottom) << int(p.corner);
    const El& ring = row.children_[1];
    EXPECT_EQ(*ring.key_, "ripple-5");
    EXPECT_EQ(inset(ring.style.engine_style().inset.left), 26.0f);
    EXPECT_EQ(inset(ring.style.engine_style().inset.top), 16.0f);
  }
}

// Chips, a repeat and a ripple after their springs settled, drawn over a mid grey.
render::testing::Image drawn(Theme theme, Corner corner, render::testing::RenderContext& gpu) {
  Overlay overlay(corner, theme, true, 360, 160, 2);
  overlay.chord(chord("cmd+k"), 0);
  overlay.chord(chord("cmd+k"), 0.1);
  overlay.key(text("h"), 0.2);
  overlay.key(text("i"), 0.25);
  overlay.key(named(Key::Kind::Enter), 0.3);
  overlay.press(0.9, 180, 70);
  for (int i = 0; i <= 60; ++i)
    overlay.frame(false, i / 60.0, 1.0 / 60);
  Core& rt = overlay.runtime();
  return gpu.render(rt.paint_state.paint, 720, 320, gpu::Color{0.5, 0.5, 0.5, 1},
                    &rt.text->atlas());
}

TEST(KeycapOverlay, FramesDrawnInBothThemes) {
  render::testing::RenderContext gpu;
  const std::string dir = std::string(VORLANE_SOURCE_DIR) + "/quon/runtime/input/tests/goldens";
  gpu::testing::expect_golden(drawn(Theme::Light, Corner::BottomLeft, gpu), dir,
                              "keycaps_light_bottom_left");
  gpu::testing::expect_golden(drawn(Theme::Dark, Corner::Top, gpu), dir, "keycaps_dark_top");
}

}  // namespace
}  // namespace keycaps_test
}  // namespace quon::runtime::input::keycaps
